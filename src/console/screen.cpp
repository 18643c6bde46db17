// Screen services: cursor, colours, printing in the 24-row text window, tab and clear, all
// through the BIOS video service on the active page.
#include "console/console.h"

namespace quillbox::console {

namespace {

constexpr std::uint8_t kVideo = 0x10;
constexpr std::uint8_t kSetCursorShape = 0x01, kSetCursorPosition = 0x02, kReadCursor = 0x03;
constexpr std::uint8_t kScrollUp = 0x06, kWriteCharacterAndAttribute = 0x09, kVideoState = 0x0F;

constexpr int kRows = 25, kColumns = 80;
constexpr int kWindowRows = 24;  // rows 1-24 scroll; row 25 only by place cursor
// In the shape word the high byte holds the cursor's start line, and bit 5 of that byte turns the
// cursor off.
constexpr std::uint16_t kHiddenBit = 0x2000;
constexpr std::uint8_t kBlank = ' ';
constexpr int kMaxForeground = 31, kMaxBackground = 15;
constexpr std::uint8_t kBlinkBit = 0x80;

bool in_range(int v, int low, int high) { return v >= low && v <= high; }

// How many times the character at `from` stands there in a row, `most` at the most.
std::size_t same_character_run(std::string_view text, std::size_t from, std::size_t most) {
  std::size_t run = 1;
  while (run < most && from + run < text.size() && text[from + run] == text[from]) ++run;
  return run;
}

}  // namespace

Console::Console(Machine& m, FarPtr state) : m_(m), state_(state) {}

void Console::initialise() {
  StateBlock b = block();
  // Zeroing comes before the fields set below. It also leaves every file slot Closed, no trap
  // armed and the cursor marked as shown.
  b.memory().fill(state_.segment, state_.offset, block::kEnd, 0);
  b.set_word(block::kForeground, 7);
  b.set_word(block::kBackground, 0);
  platform::Regs r;
  r.set_ah(kReadCursor);
  r.set_bh(active_page());
  m_.int_(kVideo, r);
  // The BIOS counts rows and columns from 0 and the block counts from 1. The cap keeps a taller
  // screen mode in range: BIOS row 30 is stored as 25.
  b.set_word(block::kCursorRow, static_cast<std::uint16_t>(std::min(r.dh() + 1, kRows)));
  b.set_word(block::kCursorColumn, static_cast<std::uint16_t>(std::min(r.dl() + 1, kColumns)));
  // The hidden bit is dropped so that show_cursor gives a visible cursor even if it was off at the
  // start.
  b.set_word(block::kShownShape, static_cast<std::uint16_t>(r.cx & ~kHiddenBit));
}

std::uint8_t Console::active_page() const {
  platform::Regs r;
  r.set_ah(kVideoState);
  m_.int_(kVideo, r);
  return r.bh();
}

int Console::cursor_row() const { return block().word(block::kCursorRow); }
int Console::cursor_column() const { return block().word(block::kCursorColumn); }

// Both coordinates are checked before either is stored; kLeave keeps the current one. This is how
// row 25 is reached, since a line end never moves into it.
void Console::place_cursor(int row, int column) {
  const bool row_ok = row == kLeave || in_range(row, 1, kRows);
  const bool column_ok = column == kLeave || in_range(column, 1, kColumns);
  if (!row_ok || !column_ok)
    fail("cursor position " + std::to_string(row) + "," + std::to_string(column) + " is off the screen");
  set_cursor(row == kLeave ? cursor_row() : row, column == kLeave ? cursor_column() : column);
}

void Console::set_cursor(int row, int column) { set_cursor_on(active_page(), row, column); }

void Console::set_cursor_on(std::uint8_t page, int row, int column) {
  StateBlock b = block();
  b.set_word(block::kCursorRow, static_cast<std::uint16_t>(row));
  b.set_word(block::kCursorColumn, static_cast<std::uint16_t>(column));
  platform::Regs r;
  r.set_ah(kSetCursorPosition);
  r.set_bh(page);
  r.set_dh(static_cast<std::uint8_t>(row - 1));
  r.set_dl(static_cast<std::uint8_t>(column - 1));
  m_.int_(kVideo, r);
}

void Console::hide_cursor() {
  StateBlock b = block();
  // The shape is saved only on the first hide, and only if it is visible. Otherwise a repeated
  // hide could store the hidden shape as the one to show again.
  if (b.byte(block::kCursorHidden) == 0) {
    platform::Regs r;
    r.set_ah(kReadCursor);
    r.set_bh(active_page());
    m_.int_(kVideo, r);
    if ((r.cx & kHiddenBit) == 0) b.set_word(block::kShownShape, r.cx);
  }
  b.set_byte(block::kCursorHidden, 1);
  platform::Regs r;
  r.set_ah(kSetCursorShape);
  r.cx = kHiddenBit;
  m_.int_(kVideo, r);
}

void Console::show_cursor() {
  StateBlock b = block();
  b.set_byte(block::kCursorHidden, 0);
  platform::Regs r;
  r.set_ah(kSetCursorShape);
  r.cx = b.word(block::kShownShape);
  m_.int_(kVideo, r);
}

void Console::set_colours(int foreground, int background) {
  const bool fg_ok = foreground == kLeave || in_range(foreground, 0, kMaxForeground);
  const bool bg_ok = background == kLeave || in_range(background, 0, kMaxBackground);
  if (!fg_ok || !bg_ok)
    fail("colours " + std::to_string(foreground) + "," + std::to_string(background) + " are out of range");
  StateBlock b = block();
  if (foreground != kLeave) b.set_word(block::kForeground, static_cast<std::uint16_t>(foreground));
  if (background != kLeave) b.set_word(block::kBackground, static_cast<std::uint16_t>(background));
}

// The rule the screen-memory writers use: a blinking foreground lends its 16 to the background.
std::uint8_t Console::attribute() const {
  int fg = block().word(block::kForeground);
  int bg = block().word(block::kBackground);
  // Foreground 20 on background 1 becomes 4 on 9, which gives 94h.
  if (fg > 15) {
    fg -= 16;
    bg += 8;
  }
  return static_cast<std::uint8_t>(bg * 16 + fg);
}

// Printed text: backgrounds 8-15 act as 0-7, and blinking is the attribute's top bit.
std::uint8_t Console::text_attribute() const {
  const int fg = block().word(block::kForeground);
  const int bg = block().word(block::kBackground);
  // Foreground 20 on background 9 gives 80h, 10h and 4, together 94h: the background's 8 is lost
  // and the blink takes its bit.
  return static_cast<std::uint8_t>((fg > 15 ? kBlinkBit : 0) | ((bg & 7) << 4) | (fg & 15));
}

void Console::write_at_bios_cursor(std::uint8_t page, std::uint8_t character, std::uint8_t attribute, int count) {
  platform::Regs r;
  r.set_ah(kWriteCharacterAndAttribute);
  r.set_al(character);
  r.set_bh(page);
  r.set_bl(attribute);
  r.cx = static_cast<std::uint16_t>(count);
  m_.int_(kVideo, r);
}

// The BIOS cursor may have moved since the console last put it: it goes back to the console's.
void Console::put_bios_cursor_back(std::uint8_t page) { set_cursor_on(page, cursor_row(), cursor_column()); }

// Scrolls rows 1 to last_row up by `lines` (0 blanks them all) in the current colours.
void Console::scroll_up(int lines, int last_row) {
  platform::Regs r;
  r.set_ah(kScrollUp);
  r.set_al(static_cast<std::uint8_t>(lines));
  r.set_bh(text_attribute());
  // The window's top left corner is row 0, column 0 in BIOS counting; DX holds the bottom right
  // corner.
  r.cx = 0;
  r.set_dh(static_cast<std::uint8_t>(last_row - 1));
  r.set_dl(kColumns - 1);
  m_.int_(kVideo, r);
}

void Console::screen_line_end(std::uint8_t page) {
  const int row = cursor_row();
  if (row == kWindowRows) scroll_up(1, kWindowRows);
  // Row 25 lies outside the window: a line end there goes back to its first column.
  set_cursor_on(page, row < kWindowRows ? row + 1 : row, 1);
}

// The page and the colours hold for the whole text; after the first character the BIOS cursor
// is where the console put it. Each run of one character within the line (blanks, rules) costs
// one write of that many cells and one cursor move.
void Console::print(std::string_view text, bool line_end) {
  if (text.empty() && !line_end) return;
  const std::uint8_t page = active_page();
  const std::uint8_t attribute = text_attribute();
  if (!text.empty()) put_bios_cursor_back(page);
  bool wrapped_after_last = false;
  for (std::size_t at = 0; at < text.size();) {
    const auto room = static_cast<std::size_t>(kColumns - cursor_column() + 1);
    const std::size_t run = same_character_run(text, at, room);
    write_at_bios_cursor(page, static_cast<std::uint8_t>(text[at]), attribute, static_cast<int>(run));
    at += run;
    const int column = cursor_column() + static_cast<int>(run);
    wrapped_after_last = column > kColumns;
    if (wrapped_after_last) {
      screen_line_end(page);
    } else {
      set_cursor_on(page, cursor_row(), column);
    }
  }
  // Text that filled the line to column 80 has moved to the next row already.
  if (line_end && !wrapped_after_last) screen_line_end(page);
}

void Console::print_number(long value, bool line_end) {
  // Negating in unsigned arithmetic also works for the lowest long, whose positive value does not
  // fit in a long.
  const auto magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  const std::string digits = std::to_string(magnitude);
  // The sign place is always filled and a blank follows: 42 prints as " 42 ", -42 as "-42 ".
  print((value < 0 ? "-" : " ") + digits + " ", line_end);
}

void Console::tab_to_column(int column) {
  if (!in_range(column, 1, kColumns)) fail("tab to column " + std::to_string(column) + " is off the screen");
  const std::uint8_t page = active_page();
  if (cursor_column() > column) screen_line_end(page);
  const int blanks = column - cursor_column();
  if (blanks > 0) {
    put_bios_cursor_back(page);
    write_at_bios_cursor(page, kBlank, text_attribute(), blanks);
  }
  set_cursor_on(page, cursor_row(), column);
}

void Console::clear_screen() {
  // Covers row 25 too, which ordinary scrolling leaves alone.
  scroll_up(0, kRows);
  set_cursor(1, 1);
}

}  // namespace quillbox::console
