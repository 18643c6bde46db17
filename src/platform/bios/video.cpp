// INT 10h: the text modes of the colour and monochrome adapters. The service keeps its state in
// the data area (mode, columns, page size and start, cursors, cursor shape, active page) and
// programs the CRT controller's start address and cursor registers to match. Its stores into
// screen memory go past the CRT's snow counter: the BIOS blanks the display around them.
#include <algorithm>
#include <optional>

#include "platform/bios/data_area.h"
#include "platform/bios/services.h"

namespace quillbox::platform::bios {

namespace {

// Turns INT 10h requests into changes to 25-row text screens. video_service picks the request from
// AH and works through a Screen, a view built for that one call which keeps no copy of the video
// state: mode, columns, page size and CRT port are read from the data area each time. Cell
// addresses and cursor programming are derived from those values, so set_video_mode has to fill
// them in before the other functions have a screen to work on. Text goes straight into screen
// memory, while the cursor and the visible page reach the display through CRT controller
// registers.
constexpr std::uint8_t kKeepScreenBit = 0x80;
constexpr int kRows = 25;
constexpr std::uint8_t kBlank = 0x20;
constexpr std::uint8_t kNormalAttribute = 0x07;
constexpr std::uint8_t kBell = 0x07, kBackspace = 0x08, kLineFeed = 0x0A, kCarriageReturn = 0x0D;
constexpr std::uint16_t kBellDivisor = 0x0533;  // about 896 Hz
constexpr std::uint64_t kBellTicks = 4;

// Each index is the first of a register pair: crtc_write_word puts the high byte here and the low
// byte in the next register.
constexpr std::uint8_t kCrtcStartHigh = 0x0C, kCrtcCursorStart = 0x0A, kCrtcCursorHigh = 0x0E;

// The fixed properties of a mode. page_size is larger than the visible text: 80 x 25 cells take
// 4000 bytes of a 4096-byte page.
struct ModeInfo {
  std::uint8_t columns;
  std::uint16_t page_size;
  std::uint8_t pages;
  std::uint8_t cursor_start, cursor_end;
  std::uint8_t mode_select;
};

// An empty result means the adapter lacks the mode: set_video_mode then stops the machine, and
// Screen::pages falls back to one page.
std::optional<ModeInfo> mode_info(Adapter adapter, std::uint8_t mode) {
  if (adapter == Adapter::Mda) {
    if (mode == kMonochromeTextMode) return ModeInfo{80, 0x1000, 1, 0x0B, 0x0C, 0x29};
    return std::nullopt;
  }
  switch (mode) {
    case 0: return ModeInfo{40, 0x0800, 8, 0x06, 0x07, 0x2C};
    case 1: return ModeInfo{40, 0x0800, 8, 0x06, 0x07, 0x28};
    case 2: return ModeInfo{80, 0x1000, 4, 0x06, 0x07, 0x2D};
    case 3: return ModeInfo{80, 0x1000, 4, 0x06, 0x07, 0x29};
    default: return std::nullopt;
  }
}

struct Screen {
  Machine& m;
  Memory& mem;

  explicit Screen(Machine& machine) : m(machine), mem(machine.memory()) {}

  std::uint8_t mode() const { return mem.read8(kDataSegment, kVideoMode); }
  int columns() const { return mem.read16(kDataSegment, kScreenColumns); }
  std::uint16_t page_size() const { return mem.read16(kDataSegment, kPageSize); }
  std::uint8_t active_page() const { return mem.read8(kDataSegment, kActivePage); }
  std::uint16_t crt_port() const { return mem.read16(kDataSegment, kCrtPort); }
  std::uint32_t base() const { return FarPtr{text_segment(mode()), 0}.linear(); }
  std::uint8_t pages() const {
    const auto info = mode_info(m.settings().adapter, mode());
    return info ? info->pages : 1;
  }

  // Two bytes per cell, character first and attribute second. In mode 3, page 1, row 2, column 5
  // lies at 1000h + (2 * 80 + 5) * 2 = 114Ah from the base. Row and column are used as given, with
  // no clipping.
  std::uint32_t cell(int page, int row, int col) const {
    return base() + static_cast<std::uint32_t>(page) * page_size() + static_cast<std::uint32_t>((row * columns() + col) * 2);
  }
  std::uint8_t& raw(std::uint32_t linear) { return mem.raw()[linear & kAddressMask]; }

  std::pair<int, int> cursor(int page) const {
    const std::uint16_t pos = mem.read16(kDataSegment, static_cast<std::uint16_t>(kCursorPositions + 2 * (page & 7)));
    return {pos >> 8, pos & 0xFF};
  }
  // Every page has its own stored position, but only the active page's reaches the hardware;
  // select_page programs a hidden page's cursor when that page is shown.
  void set_cursor(int page, int row, int col) {
    mem.write16(kDataSegment, static_cast<std::uint16_t>(kCursorPositions + 2 * (page & 7)),
                static_cast<std::uint16_t>((row << 8) | col));
    if (page == active_page()) program_cursor_location();
  }

  void crtc_write_word(std::uint8_t index, std::uint16_t value) {
    m.out(crt_port(), index);
    m.out(static_cast<std::uint16_t>(crt_port() + 1), static_cast<std::uint8_t>(value >> 8));
    m.out(crt_port(), static_cast<std::uint8_t>(index + 1));
    m.out(static_cast<std::uint16_t>(crt_port() + 1), static_cast<std::uint8_t>(value & 0xFF));
  }
  // The controller counts in cells, not bytes, hence the halved page start. With 80 columns and
  // page start 1000h, row 2, column 5 gives 800h + 165 = 8A5h.
  void program_cursor_location() {
    const auto [row, col] = cursor(active_page());
    const auto start_cell = static_cast<std::uint16_t>(mem.read16(kDataSegment, kPageStart) / 2);
    crtc_write_word(kCrtcCursorHigh, static_cast<std::uint16_t>(start_cell + row * columns() + col));
  }
  void program_cursor_shape() {
    crtc_write_word(kCrtcCursorStart, static_cast<std::uint16_t>((mem.read8(kDataSegment, kCursorStartLine) << 8) |
                                                                 mem.read8(kDataSegment, kCursorEndLine)));
  }

  void fill_row(int page, int row, int left, int right, std::uint8_t attr) {
    for (int c = left; c <= right; ++c) {
      const std::uint32_t a = cell(page, row, c);
      raw(a) = kBlank;
      raw(a + 1) = attr;
    }
  }
  void copy_row(int page, int to, int from, int left, int right) {
    for (int c = left; c <= right; ++c) {
      raw(cell(page, to, c)) = raw(cell(page, from, c));
      raw(cell(page, to, c) + 1) = raw(cell(page, from, c) + 1);
    }
  }

  // Scrolls the window (top, left)-(bottom, right) of a page by `lines` (0: blank it all).
  void scroll(int page, bool up, int lines, std::uint8_t attr, int top, int left, int bottom, int right) {
    // Clipping lets a caller pass FFh for the bottom or right edge to mean the whole screen.
    bottom = std::min(bottom, kRows - 1);
    right = std::min(right, columns() - 1);
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    // With lines equal to the height, the copy loops below run zero times and the whole window is
    // blanked.
    if (lines == 0 || lines > height) lines = height;
    if (up) {
      // Rows are copied from the top down so that each is read before it is overwritten. For a
      // window of rows 5 to 10 scrolled by 2, rows 7-10 move to 5-8 and rows 9-10 are blanked.
      for (int r = top; r + lines <= bottom; ++r) copy_row(page, r, r + lines, left, right);
      for (int r = bottom - lines + 1; r <= bottom; ++r) fill_row(page, r, left, right, attr);
    } else {
      // Scrolling down needs the opposite order, from the bottom up, for the same reason.
      for (int r = bottom; r - lines >= top; --r) copy_row(page, r, r - lines, left, right);
      for (int r = top; r < top + lines; ++r) fill_row(page, r, left, right, attr);
    }
  }

  void write_cells(int page, std::uint8_t ch, std::optional<std::uint8_t> attr, int count) {
    auto [row, col] = cursor(page);
    // The cursor stays; the characters run on along the row and into the next rows.
    std::uint32_t a = cell(page, row, col);
    // The limit is the end of the page, not of the visible text, so a large count may fill the
    // spare bytes after row 24 but never runs into the next page.
    const std::uint32_t end = cell(page, 0, 0) + page_size();
    for (int i = 0; i < count && a < end; ++i, a += 2) {
      raw(a) = ch;
      if (attr) raw(a + 1) = *attr;
    }
  }

  // The caller's interrupt flag decides: with interrupts off no tick could end the wait, so
  // the bell is only a click then.
  void bell(bool caller_interrupts) {
    m.out(kPitControlPort, 0xB6);
    m.out(kPitChannel2Port, static_cast<std::uint8_t>(kBellDivisor & 0xFF));
    m.out(kPitChannel2Port, static_cast<std::uint8_t>(kBellDivisor >> 8));
    // The old value is kept so that the other bits of this shared port are written back unchanged;
    // the speaker bits end up off even if they were on before.
    const std::uint8_t old = m.in(kSystemControlPort);
    m.out(kSystemControlPort, static_cast<std::uint8_t>(old | kSpeakerGateBit | kSpeakerDataBit));
    if (caller_interrupts) {
      // Ticks must be able to arrive, or the halt loop below would not end.
      m.sti();
      const std::uint64_t until = m.ticks() + kBellTicks;
      while (m.ticks() < until) m.halt();
    }
    m.out(kSystemControlPort, static_cast<std::uint8_t>(old & ~(kSpeakerGateBit | kSpeakerDataBit)));
  }

  // Writes the character only, so the cell keeps its attribute. Backspace moves the cursor without
  // erasing and stops at column 0; the bell returns early and leaves the cursor alone.
  void teletype(int page, std::uint8_t ch, bool caller_interrupts) {
    auto [row, col] = cursor(page);
    switch (ch) {
      case kBell: bell(caller_interrupts); return;
      case kBackspace:
        if (col > 0) --col;
        break;
      case kCarriageReturn: col = 0; break;
      case kLineFeed: ++row; break;
      default:
        raw(cell(page, row, col)) = ch;
        // A character in the last column wraps at once: after column 79 the cursor is at column 0
        // of the next row, which may trigger the scroll below.
        if (++col >= columns()) {
          col = 0;
          ++row;
        }
        break;
    }
    // After a wrap col is already 0, so the attribute comes from the first cell of the bottom row;
    // after a line feed it comes from the cursor's own column.
    if (row >= kRows) {
      // The new line takes the attribute of the cell the cursor was on.
      const std::uint8_t attr = raw(cell(page, kRows - 1, col) + 1);
      scroll(page, true, 1, attr, 0, 0, kRows - 1, columns() - 1);
      row = kRows - 1;
    }
    set_cursor(page, row, col);
  }
};

// A page number beyond the mode's count is ignored. The active page and page start are stored
// first because program_cursor_location reads both.
void select_page(Screen& s, std::uint8_t page) {
  if (page >= s.pages()) return;
  const auto start = static_cast<std::uint16_t>(page * s.page_size());
  s.mem.write8(kDataSegment, kActivePage, page);
  s.mem.write16(kDataSegment, kPageStart, start);
  s.crtc_write_word(kCrtcStartHigh, static_cast<std::uint16_t>(start / 2));
  s.program_cursor_location();
}

void ega_information(Machine& m, Regs& r) {
  if (m.settings().adapter != Adapter::Vga) return;  // no EGA: BL stays 10h
  r.set_bh(m.memory().read8(kDataSegment, kVideoMode) == kMonochromeTextMode ? 1 : 0);
  r.set_bl(3);  // 256 KB
  r.cx = 0x0009;
}

}  // namespace

void set_video_mode(Machine& m, std::uint8_t requested) {
  const bool keep = (requested & kKeepScreenBit) != 0;
  const auto mode = static_cast<std::uint8_t>(requested & ~kKeepScreenBit);
  const auto info = mode_info(m.settings().adapter, mode);
  // info is dereferenced below without another check, so this relies on stop not returning.
  if (!info) m.stop("INT 10h: video mode " + hex(mode, 2) + "h is not available on this adapter");
  Memory& mem = m.memory();
  const bool mono = mode == kMonochromeTextMode;
  // The mode is stored without the keep bit: a request of 83h stores 03h. These writes come before
  // the Screen is used, since its port, base and columns are read from them.
  mem.write8(kDataSegment, kVideoMode, mode);
  mem.write16(kDataSegment, kScreenColumns, info->columns);
  mem.write16(kDataSegment, kPageSize, info->page_size);
  mem.write16(kDataSegment, kPageStart, 0);
  for (int p = 0; p < 8; ++p) mem.write16(kDataSegment, static_cast<std::uint16_t>(kCursorPositions + 2 * p), 0);
  mem.write8(kDataSegment, kCursorStartLine, info->cursor_start);
  mem.write8(kDataSegment, kCursorEndLine, info->cursor_end);
  mem.write8(kDataSegment, kActivePage, 0);
  mem.write16(kDataSegment, kCrtPort, mono ? pc::port::kMonoCrtBase : pc::port::kColourCrtBase);
  mem.write8(kDataSegment, kCrtModeSelect, info->mode_select);
  mem.write8(kDataSegment, kCrtPalette, mono ? 0 : 0x30);
  mem.write8(kDataSegment, kScreenRowsMinusOne, kRows - 1);
  mem.write8(kDataSegment, kCharacterHeight, m.settings().adapter == Adapter::Vga ? 16 : (mono ? 14 : 8));
  Screen s(m);
  m.out(static_cast<std::uint16_t>(s.crt_port() + pc::port::kCrtModeControlFromBase), info->mode_select);
  if (!keep) {
    // The colour size covers all pages, 4 of 1000h or 8 of 800h bytes; monochrome has a single
    // page.
    const std::uint32_t bytes = mono ? 0x1000 : 0x4000;
    for (std::uint32_t a = 0; a < bytes; a += 2) {
      s.raw(s.base() + a) = kBlank;
      s.raw(s.base() + a + 1) = kNormalAttribute;
    }
  }
  s.crtc_write_word(kCrtcStartHigh, 0);
  s.program_cursor_shape();
  s.program_cursor_location();
}

// Functions not listed leave the registers as they were, which is how a caller can tell that one
// is absent.
void video_service(Machine& m, Regs& r) {
  Screen s(m);
  switch (r.ah()) {
    case 0x00: set_video_mode(m, r.al()); return;
    case 0x01:
      m.memory().write8(kDataSegment, kCursorStartLine, r.ch());
      m.memory().write8(kDataSegment, kCursorEndLine, r.cl());
      s.program_cursor_shape();
      return;
    case 0x02: s.set_cursor(r.bh() & 7, r.dh(), r.dl()); return;
    case 0x03: {
      const auto [row, col] = s.cursor(r.bh() & 7);
      r.dx = static_cast<std::uint16_t>((row << 8) | col);
      r.cx = static_cast<std::uint16_t>((m.memory().read8(kDataSegment, kCursorStartLine) << 8) |
                                        m.memory().read8(kDataSegment, kCursorEndLine));
      return;
    }
    case 0x05: select_page(s, r.al()); return;
    case 0x06:
    case 0x07:
      // These calls carry no page number, as BH holds the fill attribute, so they act on the
      // active page.
      s.scroll(s.active_page(), r.ah() == 0x06, r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
      return;
    case 0x08: {
      const auto [row, col] = s.cursor(r.bh() & 7);
      const std::uint32_t a = s.cell(r.bh() & 7, row, col);
      r.ax = static_cast<std::uint16_t>((s.raw(a + 1) << 8) | s.raw(a));
      return;
    }
    case 0x09: s.write_cells(r.bh() & 7, r.al(), r.bl(), r.cx); return;
    case 0x0A: s.write_cells(r.bh() & 7, r.al(), std::nullopt, r.cx); return;
    // Output goes to the active page whatever BH says. The caller's interrupt flag is passed on
    // for the bell.
    case 0x0E: s.teletype(s.active_page(), r.al(), r.if_()); return;
    case 0x0F:
      r.set_al(s.mode());
      r.set_ah(static_cast<std::uint8_t>(s.columns()));
      r.set_bh(s.active_page());
      return;
    case 0x12:
      if (r.bl() == 0x10) ega_information(m, r);
      return;
    case 0x1A:
      if (r.al() == 0x00 && m.settings().adapter == Adapter::Vga) {
        // AL repeating the function number tells the caller that the call is supported; other
        // adapters leave AL at 0.
        r.set_al(0x1A);
        r.bx = 0x0008;  // colour VGA, no second display
      }
      return;
    default: return;
  }
}

}  // namespace quillbox::platform::bios
