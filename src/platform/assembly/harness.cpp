/*
 * Drives a running machine from outside and reads its state back. Keys and text become scan codes
 * and take one path that queues them and runs the machine until it is idle, so a read made
 * afterwards sees the program's reaction. The screen and cursor readers work straight from
 * emulated memory, using the mode, page start and column count the BIOS data area holds at that
 * moment. No copy is kept here, so a mode or page change shows in the next read.
 */
#include "platform/assembly/harness.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/bios/data_area.h"
#include "platform/host/cp437.h"
#include "platform/host/keyboard_layout.h"

namespace quillbox::platform {

namespace {
constexpr std::uint8_t kCursorOffBit = 0x20;  // in the start line: no cursor shown
constexpr std::uint8_t kCursorLineMask = 0x1F;
}  // namespace

void Harness::send(const std::vector<std::uint8_t>& codes) {
  m_.push_scan_codes(codes);
  m_.run_until_idle();
}

void Harness::press(std::string_view chord) {
  // The whole chord is looked up before anything is sent, so an unknown key leaves the machine as
  // it was.
  const auto codes = chord_codes(chord);
  if (!codes) throw std::invalid_argument("no such key in \"" + std::string(chord) + "\"");
  send(*codes);
}

void Harness::type(std::string_view text) {
  const auto chars = utf8_decode(text);
  if (!chars) throw std::invalid_argument("text to type is not UTF-8");
  // Each character is looked up when its turn comes, so a throw leaves the characters before it
  // already typed.
  for (char32_t c : *chars) {
    const auto codes = character_codes(c);
    if (!codes) throw std::invalid_argument("no keys type the character U+" + hex(static_cast<unsigned>(c), 4));
    send(*codes);
  }
}

// The active page of the current mode, at the page start the BIOS keeps; 40-column modes fill
// the left half of each line.
std::uint32_t Harness::cell(int r, int c) const {
  const Memory& mem = m_.memory();
  const std::uint8_t mode = mem.read8(bios::kDataSegment, bios::kVideoMode);
  const std::uint32_t base = FarPtr{text_segment(mode), 0}.linear();
  const std::uint16_t start = mem.read16(bios::kDataSegment, bios::kPageStart);
  const int columns = mem.read16(bios::kDataSegment, bios::kScreenColumns);
  // A cell is two bytes, character then attribute: with 80 columns, row 2 column 3 lies (80 + 2) *
  // 2 = 164 bytes past the page start.
  return base + start + static_cast<std::uint32_t>(((r - 1) * columns + (c - 1)) * 2);
}

std::uint8_t Harness::character(int r, int c) const {
  // Past the mode's width, cell() would run into the next line: with 40 columns, row 1 column 41
  // has the address of row 2 column 1.
  if (c > m_.memory().read16(bios::kDataSegment, bios::kScreenColumns)) return ' ';
  return m_.memory().read8(cell(r, c));
}

std::uint8_t Harness::attribute(int r, int c) const {
  if (c > m_.memory().read16(bios::kDataSegment, bios::kScreenColumns)) return 0;
  return m_.memory().read8(cell(r, c) + 1);
}

std::string Harness::row(int r) const {
  const Memory& mem = m_.memory();
  const int shown = std::min<int>(kColumns, mem.read16(bios::kDataSegment, bios::kScreenColumns));
  const std::uint32_t first = cell(r, 1);  // the video fields read once a row, not once a cell
  std::string bytes(kColumns, ' ');
  for (int c = 0; c < shown; ++c) bytes[static_cast<std::size_t>(c)] = static_cast<char>(mem.read8(first + 2u * c));
  // Characters outside ASCII take several bytes in UTF-8, so the line can be longer than 80 bytes.
  return cp437_to_utf8(bytes);
}

std::string Harness::screen() const {
  std::string out;
  for (int r = 1; r <= kRows; ++r) {
    if (r > 1) out.push_back('\n');
    out += row(r);
  }
  return out;
}

std::string Harness::attributes_hex(int r) const {
  std::string out;
  for (int c = 1; c <= kColumns; ++c) {
    if (c > 1) out.push_back(' ');
    out += hex(attribute(r, c), 2);
  }
  return out;
}

std::string Harness::printed() const {
  Printer& printer = m_.printer();
  printer.flush();
  if (printer.output().empty()) return {};
  std::ifstream in(printer.output(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

CursorState Harness::cursor() const {
  const Memory& mem = m_.memory();
  const std::uint8_t page = mem.read8(bios::kDataSegment, bios::kActivePage);
  // One word a page, row in the high byte and column in the low, both from 0: 0A05h is row 11,
  // column 6. The mask keeps the index within eight pages.
  const std::uint16_t pos = mem.read16(bios::kDataSegment, static_cast<std::uint16_t>(bios::kCursorPositions + 2 * (page & 7)));
  const std::uint8_t start = mem.read8(bios::kDataSegment, bios::kCursorStartLine);
  const std::uint8_t end = mem.read8(bios::kDataSegment, bios::kCursorEndLine);
  // A start line below the end line also hides the cursor: 6 to 7 shows, 7 to 6 does not.
  const bool visible = !(start & kCursorOffBit) && (start & kCursorLineMask) <= (end & kCursorLineMask);
  return CursorState{(pos >> 8) + 1, (pos & 0xFF) + 1, visible};
}

}  // namespace quillbox::platform
