// The seven operations the program calls. They run in the program's own context; results go
// back into the program's variables.
#include <optional>
#include <string>

#include "kernel/kernel.h"
#include "kernel/machine_calls.h"
#include "kernel/resident/resident.h"
#include "pc/dos_errors.h"
#include "pc/dos_functions.h"
#include "pc/interrupts.h"

namespace quillbox::kernel {

namespace {

constexpr std::size_t kMaxSwapPath = 66;
constexpr int kSwapFileNumbers = 100;
constexpr std::int16_t kNoRetraceRequest = 100;

// The directory text of the current drive and directory: "C:\" and the path without its
// leading backslash, as function 47h gives it.
std::string current_directory_text(Machine& m, const KernelState& s) {
  const Regs drive = dos_call(m, pc::dos_function::kCurrentDrive);
  Regs dir;
  dir.set_dl(0);
  dir.ds = s.segment();
  dir.si = layout::kCurrentDirectory;
  m.memory().write8(s.segment(), layout::kCurrentDirectory, 0);
  dos_call(m, pc::dos_function::kCurrentDirectory, dir);
  return std::string(1, static_cast<char>('A' + drive.al())) + ":\\" +
         m.memory().read_asciiz(s.segment(), layout::kCurrentDirectory, layout::kCurrentDirectoryBytes);
}

std::string two_digits(int n) { return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)}; }

// Takes the first free name from `number` on: creates the file empty and leaves its name at
// `slot`. The number after it comes back for the next search; nullopt when none is free.
std::optional<int> take_swap_file_name(Machine& m, const std::string& stem, int number, FarPtr slot) {
  for (; number < kSwapFileNumbers; ++number) {
    m.memory().write_asciiz(slot.segment, slot.offset, stem + two_digits(number));
    const DosResult probe = dos_open_read(m, slot);
    if (probe.ok) {
      (void)dos_close(m, probe.value);  // only looked for: the name is taken either way
      continue;
    }
    if (probe.value != pc::dos_error::kErrorFileNotFound) continue;
    const DosResult created = dos_create(m, slot);
    if (!created.ok) return std::nullopt;
    (void)dos_close(m, created.value);  // the empty file holds the name, closed or not
    return number + 1;
  }
  return std::nullopt;
}

void hook(Machine& m, KernelState& s, std::uint8_t vector, Entry entry, std::optional<Hooked> save_previous_as) {
  if (save_previous_as) s.set_previous(*save_previous_as, dos_get_vector(m, vector));
  dos_set_vector(m, vector, entry_address(s.segment(), entry));
}

FarPtr in_dos_flag_address(Machine& m) {
  const Regs r = dos_call(m, pc::dos_function::kInDosFlag);
  return FarPtr{r.es, r.bx};
}

void keep_process(Machine& m, std::uint16_t paragraphs) {
  Regs r;
  r.set_al(0);
  r.dx = paragraphs;
  dos_call(m, pc::dos_function::kKeepProcess, r);
}

// Installation, the first call of sleep: hooks the interrupts, hands the program's memory to
// swapping and keeps the resident part. Comes back with a status on failure, or with nothing
// when a pop-up has resumed the program.
std::optional<std::int16_t> install(Machine& m, KernelState& s, WordVar scan, WordVar shift, WordVar status) {
  const auto data_segment = static_cast<std::uint16_t>(s.program_frame_segment() + layout::kDataSegment);
  if (s.screen_buffer_segment() == kUnsetSegment) {
    s.set_screen_buffer_words(layout::kScreenBufferWords);
    s.set_screen_buffer_segment(static_cast<std::uint16_t>(data_segment + s.memory_reserve()));
    s.set_screen_buffer_above_program(true);
  }
  // The kernel's Ctrl-Break handler belongs to the program vector set. Should installation
  // fail, the program carries on as an ordinary process and may end: the vector must not be
  // left pointing into memory that is then given back.
  const FarPtr ctrl_break_before = dos_get_vector(m, pc::interrupt::kCtrlBreak);
  const auto failed = [&](std::int16_t code) {
    dos_set_vector(m, pc::interrupt::kCtrlBreak, ctrl_break_before);
    return code;
  };
  dos_set_vector(m, pc::interrupt::kCtrlBreak, entry_address(s.segment(), Entry::CtrlBreak));
  s.set_program_segments(data_segment, data_segment, data_segment);
  s.set_program_context(m.current_fiber());
  take_vector_set(m, s, VectorSet::Program);
  if (status.get() == kNoRetraceRequest) s.set_no_retrace(true);
  s.set_hot_key(1, static_cast<std::uint16_t>(shift.get()), static_cast<std::uint8_t>(scan.get() & 0xFF));
  if (scan.get() == 0 && shift.get() == 0) return failed(kStatusNoHotKey);

  namespace interrupt = pc::interrupt;
  const std::pair<std::uint8_t, Hooked> sleeping[] = {
      {interrupt::kKeyboard, Hooked::Keyboard},          {interrupt::kTimer, Hooked::Timer},
      {interrupt::kDisk, Hooked::Disk},                  {interrupt::kAbsoluteRead, Hooked::AbsoluteRead},
      {interrupt::kAbsoluteWrite, Hooked::AbsoluteWrite}, {interrupt::kIdle, Hooked::Idle},
      {interrupt::kTerminate, Hooked::Terminate}};
  for (const auto& [vector, which] : sleeping) s.set_previous(which, dos_get_vector(m, vector));
  s.set_in_dos_flag(in_dos_flag_address(m));
  s.set_installed(true);

  if (!dos_resize(m, s.program_frame_segment(), whole_paragraphs(s))) return failed(kStatusResizeRefused);
  put_vector_set_in_force(m, s, VectorSet::LoadTime);
  s.set_settle_countdown(kSettleWhileChanging);
  hook(m, s, pc::interrupt::kKeyboard, Entry::Keyboard, std::nullopt);
  hook(m, s, pc::interrupt::kTimer, Entry::Timer, std::nullopt);
  hook(m, s, pc::interrupt::kDisk, Entry::Disk, std::nullopt);
  hook(m, s, pc::interrupt::kAbsoluteRead, Entry::AbsoluteRead, std::nullopt);
  hook(m, s, pc::interrupt::kAbsoluteWrite, Entry::AbsoluteWrite, std::nullopt);
  hook(m, s, pc::interrupt::kIdle, Entry::Idle, std::nullopt);
  hook(m, s, pc::interrupt::kTerminate, Entry::Terminate, std::nullopt);
  prepare_swap_at_installation(m, s);
  hook(m, s, pc::interrupt::kPrintScreen, Entry::PrintScreen, Hooked::PrintScreen);
  hook(m, s, pc::interrupt::kDos, Entry::Dos, Hooked::Dos);
  hook(m, s, pc::interrupt::kKeyboardService, Entry::KeyboardService, std::nullopt);
  hook(m, s, pc::interrupt::kSystem, Entry::System, std::nullopt);
  hook(m, s, kKernelInterrupt, Entry::KernelInterrupt, std::nullopt);
  if (s.mouse_present()) {
    const MouseHandler load_time = s.mouse(MouseRecord::LoadTime);
    const MouseExchange program = mouse_exchange(m, load_time.handler, load_time.mask);
    s.set_mouse(MouseRecord::Program, MouseHandler{program.handler, program.mask});
  }
  const int pool = static_cast<int>(s.memory_reserve()) - layout::kDataSegmentParagraphs;
  s.set_pool_free(static_cast<std::uint16_t>(pool < 0 ? 0 : pool));
  s.set_pool_allocated(0);
  s.set_pool_top(static_cast<std::uint16_t>(data_segment + s.memory_reserve()));
  s.set_settle_countdown(kSettleWhenDone);

  // The kernel's own block keeps the resident part; a program in a frame of its own that stays
  // resident whole keeps its frame's block, and the kernel's block only the resident unit.
  keep_process(m, s.keeps_its_own_frame() ? layout::kResidentParagraphsDisk : s.resident_paragraphs());
  // DOS parks this context inside the keep-process call; a pop-up resumes it from there.
  if (s.program_switched_in()) return std::nullopt;
  return kStatusKeepReturned;
}

}  // namespace

Kernel::Kernel(Machine& m, std::uint16_t kernel_psp) : m_(m), kernel_psp_(kernel_psp) {}

namespace {
bool startup_ran(Machine& m, std::uint16_t psp) { return psp != 0 && KernelState(m.memory(), psp).own_psp() != 0; }
}  // namespace

void Kernel::check_resident(const StringVar& name, std::int16_t id, WordVar status) {
  KernelState s(m_.memory(), kernel_psp_);
  s.set_removal_name(name.get());
  s.set_resident_id(id);
  const FarPtr previous = s.previous(Hooked::Kernel);
  if (previous.segment == 0) {
    status.set(kStatusOk);
    return;
  }
  Regs r;
  r.ax = 0xFFFF;
  r.bx = static_cast<std::uint16_t>(id);
  r.set_cf(false);
  m_.call_far(previous, r);
  status.set(r.cf() ? kStatusBusyPopup : kStatusOk);
}

void Kernel::prepare_expanded_memory_swapping(WordVar status) {
  if (!startup_ran(m_, kernel_psp_)) return status.set(kStatusStartupNotRun);
  KernelState s(m_.memory(), kernel_psp_);
  const bool enough = s.ems_free_pages() != 0 && s.ems_free_pages() >= ems_pages_needed(s);
  status.set(enough ? kStatusOk : kStatusNoExpandedMemory);
}

void Kernel::prepare_disk_swapping(const StringVar& path, WordVar status) {
  if (!startup_ran(m_, kernel_psp_)) return status.set(kStatusStartupNotRun);
  KernelState s(m_.memory(), kernel_psp_);
  if (s.installed()) return status.set(kStatusAfterInstallation);
  const std::string given = path.get();
  if (given.size() > kMaxSwapPath) return status.set(kStatusSwapPathTooLong);
  std::string directory = given.empty() ? current_directory_text(m_, s) : given;
  if (directory.empty() || directory.back() != '\\') directory += '\\';
  const std::string stem = directory + s.swap_prefix();
  // The kernel's own critical-error handler answers during the search: a drive that is not
  // ready or write-protected makes the names fail (status 10) instead of DOS asking the user.
  const bool both = [&] {
    const auto answering = kernel_answers_critical_errors(m_, s);
    const auto after_first = take_swap_file_name(m_, stem, 0, s.interrupted_memory_file());
    return after_first && take_swap_file_name(m_, stem, *after_first, s.program_image_file());
  }();
  if (!both) return status.set(kStatusNoSwapFile);
  s.set_swap_mode(SwapMode::Disk);
  status.set(kStatusOk);
}

void Kernel::set_swap_file_prefix(const StringVar& text) {
  KernelState(m_.memory(), kernel_psp_).set_swap_prefix(text.get());
}

void Kernel::sleep(WordVar scan, WordVar shift, WordVar status) {
  if (!startup_ran(m_, kernel_psp_)) return status.set(kStatusStartupNotRun);
  KernelState s(m_.memory(), kernel_psp_);
  if (s.popup_active()) {
    return_to_sleep(m_, kernel_psp_);
  } else if (const auto failure = install(m_, s, scan, shift, status)) {
    return status.set(*failure);
  }
  scan.set(s.video_mode());
  shift.set(s.popup_reason());
  status.set(s.busy_popup() ? kStatusBusyPopup : kStatusOk);
}

void Kernel::cursor_query(WordVar page, WordVar row, WordVar column, WordVar start_line, WordVar end_line) {
  const KernelState s(m_.memory(), kernel_psp_);
  page.set(s.active_page());
  row.set(s.cursor_row());
  column.set(s.cursor_column());
  start_line.set(s.cursor_start_line());
  end_line.set(s.cursor_end_line());
}

void Kernel::restore_interrupted_screen() { restore_screen(m_, KernelState(m_.memory(), kernel_psp_)); }

}  // namespace quillbox::kernel
