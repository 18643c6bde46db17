// Saving and restoring the interrupted program's screen. Without an EGA a colour adapter shows
// snow when its memory is touched outside a retrace, so those copies go byte by byte, each in
// the start of a horizontal retrace.
#include "kernel/machine_calls.h"
#include "kernel/resident/resident.h"
#include "pc/bios_data_area.h"
#include "pc/interrupts.h"
#include "pc/ports.h"

namespace quillbox::kernel {

namespace {

// One page of 80 by 25 cells, a character and an attribute byte each: 4000 bytes.
constexpr std::uint16_t kTextPageWords = 2000;

bool is_one_of(std::uint8_t mode, std::initializer_list<std::uint8_t> modes) {
  for (std::uint8_t m : modes) {
    if (m == mode) return true;
  }
  return false;
}

// The first loop lets a retrace already under way run out and the second catches the start of the
// next, so the byte has a whole retrace to move in. Interrupts stay off from before the second
// loop until the write, as a handler running in between could use the retrace up; they come back
// on after each byte.
void retrace_synchronised_copy(Machine& m, std::uint16_t status_port, FarPtr to, FarPtr from, std::uint32_t bytes) {
  for (std::uint32_t i = 0; i < bytes; ++i) {
    while ((m.in(status_port) & pc::port::kRetraceBit) != 0) {
    }
    m.cli();
    while ((m.in(status_port) & pc::port::kRetraceBit) == 0) {
    }
    m.memory().write8(to.linear() + i, m.memory().read8(from.linear() + i));
    m.sti();
  }
}

void copy_words(Machine& m, const KernelState& s, FarPtr to, FarPtr from, std::uint16_t words, bool wait_for_retrace) {
  const std::uint32_t bytes = 2u * words;
  if (wait_for_retrace) {
    retrace_synchronised_copy(m, s.display_status_port(), to, from, bytes);
  } else {
    m.memory().copy(to.linear(), from.linear(), bytes);
  }
}

// The byte offset of the active page in the video segment. Page 0 starts at 0; for any other
// page the BIOS keeps the start of the page it made active at 0040:004E.
std::uint16_t page_start_offset(const Machine& m, std::uint8_t page) {
  return page == 0 ? 0 : m.memory().read16(platform::kBiosDataSegment, pc::bios_data::kPageStart);
}

FarPtr screen_page(const KernelState& s) { return FarPtr{s.video_segment(), s.page_start()}; }
FarPtr screen_buffer(const KernelState& s) { return FarPtr{s.screen_buffer_segment(), 0}; }

}  // namespace

// Has to run before the pop-up changes the display. The mode is also needed early by the disk
// swap, which uses it to decide whether to show its activity mark.
void record_interrupted_video(Machine& m, KernelState& s) {
  const VideoState v = video_state(m);
  s.set_video_mode(v.mode);
  s.set_active_page(v.page);
  Regs r;
  r.set_ah(0x03);
  r.set_bh(v.page);
  m.int_(pc::interrupt::kVideo, r);
  s.set_cursor_shape(r.ch(), r.cl());
  s.set_cursor_position(r.dh(), r.dl());
  s.set_page_start(page_start_offset(m, v.page));
}

void record_display_from_bios_data(Machine& m, KernelState& s) {
  const auto& mem = m.memory();
  // Both equipment bits must be set for monochrome; a colour display can have one of them set, so
  // a test for nonzero would not do.
  const bool mono = (mem.read16(platform::kBiosDataSegment, pc::bios_data::kEquipmentWord) & pc::bios_data::kEquipmentMono80) == pc::bios_data::kEquipmentMono80;
  s.set_video_segment(mono ? platform::kMonoTextSegment : platform::kColourTextSegment);
  // The status port follows from the CRT controller's base port: 3D4h gives 3DAh.
  s.set_display_status_port(static_cast<std::uint16_t>(mem.read16(platform::kBiosDataSegment, pc::bios_data::kCrtPort) + pc::port::kCrtStatusFromBase));
  s.set_bios_cursor_byte(mem.read8(platform::kBiosDataSegment, pc::bios_data::kCursorStartLine));
}

// Must run after the swap-in, and the restore before the swap-out, because the buffer can lie
// above the program inside the swapped region. A size of 0 turns off both.
void save_screen(Machine& m, const KernelState& s) {
  const std::uint16_t size = s.screen_buffer_words();
  if (size == 0) return;
  const bool one_page = size == kTextPageWords || is_one_of(s.video_mode(), {0, 1, 2, 7});
  const bool wait = s.video_segment() == platform::kColourTextSegment && !s.no_retrace();
  copy_words(m, s, screen_buffer(s), screen_page(s), one_page ? kTextPageWords : size, wait);
}

void restore_screen(Machine& m, const KernelState& s) {
  const std::uint16_t size = s.screen_buffer_words();
  if (size == 0) return;
  // Setting a mode clears the screen and resets page and cursor, so it is done only when the mode
  // differs, and before the page, the cursor and the contents are put back.
  if (video_state(m).mode != s.video_mode()) video_set_mode(m, s.video_mode());
  video_select_page(m, s.active_page());
  video_set_cursor(m, s.active_page(), s.cursor_row(), s.cursor_column());
  m.memory().write8(platform::kBiosDataSegment, pc::bios_data::kCursorStartLine, s.bios_cursor_byte());
  video_set_cursor_shape(m, s.cursor_start_line(), s.cursor_end_line());
  const bool one_page = size == kTextPageWords || is_one_of(s.video_mode(), {0, 1, 2, 3, 7});
  const bool wait = s.video_segment() != platform::kMonoTextSegment && !s.no_retrace();
  copy_words(m, s, screen_page(s), screen_buffer(s), one_page ? kTextPageWords : size, wait);
}

}  // namespace quillbox::kernel
