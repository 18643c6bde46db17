// Saving and restoring the interrupted program's screen. Without an EGA a colour adapter shows
// snow when its memory is touched outside a retrace, so those copies go byte by byte, each in
// the start of a horizontal retrace.
#include "kernel/machine_calls.h"
#include "kernel/resident.h"
#include "pc/bios_data_area.h"
#include "pc/ports.h"

namespace quillbox::kernel {

namespace {

// One text page of 80 by 25 cells, each a word of character and attribute: 4000 bytes.
constexpr std::uint16_t kTextPageWords = 2000;

bool is_one_of(std::uint8_t mode, std::initializer_list<std::uint8_t> modes) {
  for (std::uint8_t m : modes) {
    if (m == mode) return true;
  }
  return false;
}

// Interrupts are enabled again after every byte, so a copy of at least one byte returns with them
// on, whatever they were at entry.
void retrace_synchronised_copy(Machine& m, std::uint16_t status_port, FarPtr to, FarPtr from, std::uint32_t bytes) {
  for (std::uint32_t i = 0; i < bytes; ++i) {
    // A retrace already under way may be nearly over, so it is left to pass and the next one is
    // caught from its beginning.
    while ((m.in(status_port) & pc::port::kRetraceBit) != 0) {
    }
    // With interrupts off from here to the write, no handler can run between seeing the retrace
    // start and using it.
    m.cli();
    while ((m.in(status_port) & pc::port::kRetraceBit) == 0) {
    }
    m.memory().write8(to.linear() + i, m.memory().read8(from.linear() + i));
    m.sti();
  }
}

void copy_words(Machine& m, const KernelState& s, FarPtr to, FarPtr from, std::uint16_t words, bool wait_for_retrace) {
  // Counted in 32 bits, since a word count above 32767 would overflow 16 bits when doubled.
  const std::uint32_t bytes = 2u * words;
  if (wait_for_retrace) {
    retrace_synchronised_copy(m, s.display_status_port(), to, from, bytes);
  } else {
    m.memory().copy(to.linear(), from.linear(), bytes);
  }
}

FarPtr screen_page(const KernelState& s) { return FarPtr{s.video_segment(), s.page_start()}; }
FarPtr screen_buffer(const KernelState& s) { return FarPtr{s.screen_buffer_segment(), 0}; }

}  // namespace

// Works from the recorded mode, page start, segment and port, so these must be recorded before the
// call.
void save_screen(Machine& m, const KernelState& s) {
  const std::uint16_t size = s.screen_buffer_words();
  // A size of 0 means there is no buffer; restore_screen makes the same test, and then leaves
  // mode, page and cursor alone too.
  if (size == 0) return;
  const bool one_page = size == kTextPageWords || is_one_of(s.video_mode(), {0, 1, 2, 7});
  const bool wait = s.video_segment() == platform::kColourTextSegment && !s.no_retrace();
  copy_words(m, s, screen_buffer(s), screen_page(s), one_page ? kTextPageWords : size, wait);
}

// The steps go from mode to page to cursor to text: setting a mode clears the screen and resets
// page and cursor, so it has to come before everything it would undo.
void restore_screen(Machine& m, const KernelState& s) {
  const std::uint16_t size = s.screen_buffer_words();
  if (size == 0) return;
  // Skipped when the mode is unchanged, which spares the screen a needless clearing.
  if (video_state(m).mode != s.video_mode()) video_set_mode(m, s.video_mode());
  video_select_page(m, s.active_page());
  video_set_cursor(m, s.active_page(), s.cursor_row(), s.cursor_column());
  m.memory().write8(platform::kBiosDataSegment, pc::bios_data::kCursorStartLine, s.bios_cursor_byte());
  video_set_cursor_shape(m, s.cursor_start_line(), s.cursor_end_line());
  const bool one_page = size == kTextPageWords || is_one_of(s.video_mode(), {0, 1, 2, 3, 7});
  // The retrace wait is for colour memory only, and the no-retrace setting turns it off there as
  // well.
  const bool wait = s.video_segment() != platform::kMonoTextSegment && !s.no_retrace();
  copy_words(m, s, screen_page(s), screen_buffer(s), one_page ? kTextPageWords : size, wait);
}

}  // namespace quillbox::kernel
