// Swapping the program out of conventional memory while it sleeps and back in for a pop-up:
// the rotating exchange with expanded memory, or the two swap files on disk.
#include <optional>
#include <string>
#include <string_view>

#include "kernel/machine_calls.h"
#include "kernel/resident/resident.h"
#include "pc/bios_data_area.h"
#include "pc/dos_functions.h"
#include "pc/interrupts.h"
#include "pc/psp.h"

namespace quillbox::kernel {

namespace {

namespace ems = pc::ems_function;

constexpr std::uint16_t kPageParagraphs = 1024;        // one 16 KB expanded-memory page
constexpr std::uint32_t kPageBytes = 16384;
constexpr std::uint16_t kBlockParagraphs = 3840;       // one disk transfer: 61,440 bytes
constexpr std::uint16_t kBlockBytes = 0xF000;
constexpr std::uint8_t kMarkColour = 0xA0;
constexpr std::uint8_t kMarkMono = 0xF0;
constexpr std::uint8_t kMinimumEmsVersion = 0x32;

// ---- expanded memory ----

// One call of the manager, with the kernel's handle: 82h (busy) is asked again at once; any
// other error is a swap failure.
Regs ems_call(Machine& m, KernelState& s, std::uint8_t function, Regs request = {}) {
  request.dx = s.ems_handle();
  for (;;) {
    const Regs r = platform::ems_call(m, function, request);
    if (r.ah() == ems::kDone) return r;
    if (r.ah() != ems::kBusy) swap_failure(m, s);
  }
}

void map_logical_page(Machine& m, KernelState& s, std::uint16_t page) {
  Regs r;
  r.set_al(0);
  r.bx = page;
  ems_call(m, s, ems::kMapPage, r);
}

std::uint32_t chunk_linear(const KernelState& s, std::uint16_t i) {
  return static_cast<std::uint32_t>(s.swap_first_segment() + kPageParagraphs * i) * 16u;
}
std::uint32_t frame_linear(const KernelState& s) { return static_cast<std::uint32_t>(s.ems_frame_segment()) * 16u; }

void chunk_to_page(Machine& m, KernelState& s, std::uint16_t chunk, std::uint16_t page) {
  map_logical_page(m, s, page);
  m.memory().copy(frame_linear(s), chunk_linear(s, chunk), kPageBytes);
}
void page_to_chunk(Machine& m, KernelState& s, std::uint16_t page, std::uint16_t chunk) {
  map_logical_page(m, s, page);
  m.memory().copy(chunk_linear(s, chunk), frame_linear(s), kPageBytes);
}

std::uint16_t chunk_count(const KernelState& s) { return static_cast<std::uint16_t>(s.ems_pages() - 1); }

template <typename Work>
void with_page_map_saved(Machine& m, KernelState& s, Work work) {
  ems_call(m, s, ems::kSavePageMap);
  work();
  ems_call(m, s, ems::kRestorePageMap);
}

void install_expanded_memory_swap(Machine& m, KernelState& s) {
  s.set_swapping_active(true);
  Regs allocate;
  allocate.bx = ems_pages_needed(s);
  const Regs got = ems_call(m, s, ems::kAllocate, allocate);
  s.set_ems_handle(got.dx);
  s.set_ems_pages(allocate.bx);
  write_program_image(m, s);
}

// ---- the swap failure: the message, then the ending that fits the moment ----

void report_swap_failure(Machine& m) {
  m.trace(platform::TraceClass::Kernel, "swap failure");
  video_set_mode(m, 3);
  video_set_cursor(m, 0, 23, 0);
  for (char c : std::string_view("Error during swap with expanded memory or disk file.\r\n"
                                 "Attempting to terminate process.\a\r\n"))
    video_teletype(m, c);
}

[[noreturn]] void end_after_swap_failure(Machine& m, KernelState& s) {
  // Nothing of the kernel may stay hooked once its memory is gone: the timer and keyboard come
  // back at the controller, the mouse gets its load-time handler, the vectors their load-time set.
  if (s.popup_active()) set_interrupt_mask(m, s.saved_pic_mask());
  if (s.mouse_present()) unpark_mouse(m, s, MouseRecord::LoadTime);
  put_vector_set_in_force(m, s, VectorSet::LoadTime);
  if (s.busy_popup()) {
    // DOS is busy in the interrupted program and its memory may be half exchanged: neither
    // can be entered again. The machine stops here, interrupts off, until it is restarted.
    m.cli();
    for (;;) m.halt();
  }
  const std::uint16_t environment = m.memory().read16(s.segment(), pc::kPspEnvironment);
  if (environment != 0) dos_free(m, environment);
  dos_free(m, s.segment());
  if (s.interrupted_psp() != 0) dos_set_psp(m, s.interrupted_psp());
  dos_end_process(m, 0);
}

// ---- disk ----

bool transfer_ok(const KernelState& s, const DosResult& r, std::uint16_t count) {
  return r.ok && r.value == count && s.critical_error() == 0;
}

// How far a transfer got: a read that fails once the file is open may have changed part of the
// region.
enum class Transfer { Done, NotOpened, Broken };

// Writes the swapped region into `file`, or reads it from there, up to the first error. The
// file is closed again on every way out, while the kernel's critical-error handler still
// answers: the drive that failed the transfer usually fails the close too, and the load-time
// handler would ask the user.
Transfer disk_transfer(Machine& m, KernelState& s, FarPtr file, bool write) {
  s.set_critical_error(0);  // what an earlier call or attempt recorded is not this transfer's
  const DosResult opened = write ? dos_create(m, file) : dos_open_read(m, file);
  if (!opened.ok) return Transfer::NotOpened;
  const std::uint16_t handle = opened.value;
  bool moved = s.critical_error() == 0;
  const auto move = [&](std::uint16_t segment, std::uint16_t bytes) {
    const FarPtr at{segment, 0};
    const DosResult r = write ? dos_write(m, handle, at, bytes) : dos_read(m, handle, at, bytes);
    moved = transfer_ok(s, r, bytes);
  };
  std::uint16_t segment = s.swap_first_segment();
  for (std::uint16_t b = 0; moved && b < s.disk_blocks(); ++b) {
    move(segment, kBlockBytes);
    segment = static_cast<std::uint16_t>(segment + kBlockParagraphs);
  }
  if (moved) move(segment, s.disk_remainder());
  const bool closed = dos_close(m, handle).ok;
  return moved && closed ? Transfer::Done : Transfer::Broken;
}

bool disk_write(Machine& m, KernelState& s, FarPtr file) { return disk_transfer(m, s, file, true) == Transfer::Done; }

// A swap failure once the region no longer holds the interrupted program's memory (or holds
// part of it): its only copy is the file written at the pop-up, on the drive that just failed.
// DOS can neither free that memory nor end the program while its memory chain is broken, so
// after the message the kernel waits for the drive, reading the file again at every tick until
// it comes back whole; then the failure ends as any other.
[[noreturn]] void swap_failure_bringing_back_interrupted_memory(Machine& m, KernelState& s) {
  report_swap_failure(m);
  while (disk_transfer(m, s, s.interrupted_memory_file(), false) != Transfer::Done) m.halt();
  end_after_swap_failure(m, s);
}

// The activity mark on the top-left cell while the disk works, in the text modes only.
std::optional<std::uint8_t> mark_on(Machine& m, const KernelState& s) {
  const std::uint8_t mode = s.video_mode();
  if (mode > 3 && mode != 7) return std::nullopt;
  const std::uint8_t old = m.memory().read8(s.video_segment(), 1);
  m.memory().write8(s.video_segment(), 1, mode == pc::bios_data::kMonochromeTextMode ? kMarkMono : kMarkColour);
  return old;
}
void mark_off(Machine& m, const KernelState& s, std::optional<std::uint8_t> replaced) {
  if (replaced) m.memory().write8(s.video_segment(), 1, *replaced);
}

void install_disk_swap(Machine& m, KernelState& s) {
  const std::uint16_t p = s.swapped_paragraphs();
  s.set_disk_blocks(static_cast<std::uint16_t>(p / kBlockParagraphs));
  s.set_disk_remainder(static_cast<std::uint16_t>((p - kBlockParagraphs * s.disk_blocks()) * 16u));
  s.set_swapping_active(true);
  write_program_image(m, s);
}

void set_region(KernelState& s, std::uint16_t resident) {
  s.set_resident_paragraphs(resident);
  s.set_swap_first_segment(static_cast<std::uint16_t>(s.program_frame_segment() + resident));
  s.set_swapped_paragraphs(static_cast<std::uint16_t>(whole_paragraphs(s) - resident));
}

const char* swap_medium(const KernelState& s) {
  return s.swap_mode() == SwapMode::ExpandedMemory ? "expanded memory" : "disk";
}

}  // namespace

void write_program_image(Machine& m, KernelState& s) {
  if (!s.swapping_active()) return;
  if (s.swap_mode() == SwapMode::ExpandedMemory) {
    for (std::uint16_t i = 0; i < chunk_count(s); ++i) chunk_to_page(m, s, i, static_cast<std::uint16_t>(i + 1));
    return;
  }
  const auto answering = kernel_answers_critical_errors(m, s);
  if (!disk_write(m, s, s.program_image_file())) swap_failure(m, s);
}

std::uint16_t whole_paragraphs(const KernelState& s) {
  const bool buffer_above = s.screen_buffer_above_program() && s.screen_buffer_segment() != kUnsetSegment;
  const std::uint16_t buffer = buffer_above ? static_cast<std::uint16_t>(s.screen_buffer_words() / 8) : 0;
  return static_cast<std::uint16_t>(layout::kDataSegment + s.memory_reserve() + buffer);
}

std::uint16_t ems_pages_needed(const KernelState& s) {
  const auto p = static_cast<std::uint16_t>(whole_paragraphs(s) - layout::kResidentParagraphsEms);
  return static_cast<std::uint16_t>(p / kPageParagraphs + 2);
}

void detect_expanded_memory(Machine& m, KernelState& s) {
  const DosResult opened = dos_open_read(m, s.at(layout::kDeviceNameText));
  if (!opened.ok) return;
  Regs status;
  status.set_al(pc::dos_function::kOutputStatus);
  status.bx = opened.value;
  status = dos_call(m, pc::dos_function::kDeviceControl, status);
  (void)dos_close(m, opened.value);  // only asked for its status
  if (status.cf()) return;
  ems_call(m, s, ems::kStatus);
  if (ems_call(m, s, ems::kVersion).al() < kMinimumEmsVersion) return;
  s.set_ems_frame_segment(ems_call(m, s, ems::kPageFrame).bx);
  s.set_ems_free_pages(ems_call(m, s, ems::kPageCounts).bx);
}

void prepare_swap_at_installation(Machine& m, KernelState& s) {
  switch (s.swap_mode()) {
    case SwapMode::ExpandedMemory:
      if (s.ems_free_pages() != 0 && s.ems_free_pages() >= ems_pages_needed(s)) {
        set_region(s, layout::kResidentParagraphsEms);
        install_expanded_memory_swap(m, s);
        return;
      }
      break;
    case SwapMode::Disk:
      set_region(s, layout::kResidentParagraphsDisk);
      install_disk_swap(m, s);
      return;
    case SwapMode::None: break;
  }
  set_region(s, whole_paragraphs(s));  // stays resident whole
}

void swap_in(Machine& m, KernelState& s) {
  if (!s.swapping_active()) return;
  if (m.tracing(platform::TraceClass::Kernel))
    m.trace(platform::TraceClass::Kernel, std::string("swap the program in from ") + swap_medium(s));
  if (s.swap_mode() == SwapMode::ExpandedMemory) {
    with_page_map_saved(m, s, [&] {
      for (std::uint16_t i = 0; i < chunk_count(s); ++i) {
        chunk_to_page(m, s, i, i);
        page_to_chunk(m, s, static_cast<std::uint16_t>(i + 1), i);
      }
    });
    return;
  }
  // The interrupted program's memory is overwritten only once its file is written and closed
  // without an error.
  const auto replaced = mark_on(m, s);
  if (!disk_write(m, s, s.interrupted_memory_file())) swap_failure(m, s);
  switch (disk_transfer(m, s, s.program_image_file(), false)) {
    case Transfer::Done: break;
    case Transfer::NotOpened: swap_failure(m, s);
    case Transfer::Broken: swap_failure_bringing_back_interrupted_memory(m, s);
  }
  mark_off(m, s, replaced);
}

void swap_out(Machine& m, KernelState& s) {
  if (!s.swapping_active()) return;
  if (m.tracing(platform::TraceClass::Kernel))
    m.trace(platform::TraceClass::Kernel, std::string("swap the program out to ") + swap_medium(s));
  if (s.swap_mode() == SwapMode::ExpandedMemory) {
    with_page_map_saved(m, s, [&] {
      for (std::uint16_t i = chunk_count(s); i-- > 0;) {
        chunk_to_page(m, s, i, static_cast<std::uint16_t>(i + 1));
        page_to_chunk(m, s, i, i);
      }
    });
    return;
  }
  const auto answering = kernel_answers_critical_errors(m, s);
  // Should the program's image not reach its file, the image is what is lost: the interrupted
  // program's memory still comes back before the failure ends anything.
  const auto replaced = mark_on(m, s);
  if (!disk_write(m, s, s.program_image_file()) ||
      disk_transfer(m, s, s.interrupted_memory_file(), false) != Transfer::Done)
    swap_failure_bringing_back_interrupted_memory(m, s);
  mark_off(m, s, replaced);
}

void release_swap_medium(Machine& m, KernelState& s) {
  if (!s.swapping_active()) return;
  if (s.swap_mode() == SwapMode::Disk) {
    // A swap file that will not go stays on the disk: nothing is left that could use it.
    (void)dos_delete(m, s.program_image_file());
    (void)dos_delete(m, s.interrupted_memory_file());
  } else if (s.swap_mode() == SwapMode::ExpandedMemory) {
    ems_call(m, s, ems::kRelease);
  }
}

void swap_failure(Machine& m, KernelState& s) {
  report_swap_failure(m);
  end_after_swap_failure(m, s);
}

}  // namespace quillbox::kernel
