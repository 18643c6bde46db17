/*
 * Builds a TextScreen from a machine's memory or from a snapshot's bytes, and describes how two of
 * them differ. Both readers give the same cell order and a cursor counted from 0, so screens of
 * either origin can be compared. Reports count rows and columns from 1.
 */
#include "realpc/text_screen.h"

#include <cstdio>
#include <optional>

#include "pc/bios_data_area.h"
#include "platform/address.h"
#include "platform/host/cp437.h"

namespace quillbox::realpc_test {

namespace {

constexpr int kCellsShown = 8;
constexpr std::uint16_t kCursorWord = pc::bios_data::kCursorPositions;  // page 0's comes first

std::string hex(std::uint8_t byte) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

// "'A' 41h on 1Fh"
std::string cell_text(const TextScreen& s, int row, int column) {
  const std::uint8_t c = s.character(row, column);
  return "'" + platform::cp437_to_utf8(std::string(1, static_cast<char>(c))) + "' " + hex(c) + "h on " +
         hex(s.attribute(row, column)) + "h";
}

bool cell_differs(const TextScreen& a, const TextScreen& b, int row, int column) {
  return a.character(row, column) != b.character(row, column) || a.attribute(row, column) != b.attribute(row, column);
}

std::string cursor_text(const TextScreen& s) {
  return "row " + std::to_string(s.cursor_row + 1) + " column " + std::to_string(s.cursor_column + 1);
}

}  // namespace

// The result is still in code page 437, one byte per column; callers convert it to UTF-8 for
// display.
std::string TextScreen::line(int row) const {
  std::string s;
  for (int column = 0; column < kColumns; ++column) s += static_cast<char>(character(row, column));
  // On a blank row the search gives npos, and npos + 1 wraps to 0, so the result is empty.
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

std::string TextScreen::text() const {
  std::string s;
  for (int row = 0; row < kRows; ++row) s += platform::cp437_to_utf8(line(row)) + "\n";
  return s;
}

TextScreen read_text_screen(const platform::Memory& memory) {
  TextScreen s;
  for (std::uint16_t i = 0; i < kPageBytes; ++i) s.cells.push_back(memory.read8(platform::kColourTextSegment, i));
  // The low byte of the BIOS cursor word is the column, the high byte the row.
  s.cursor_column = memory.read8(platform::kBiosDataSegment, kCursorWord);
  s.cursor_row = memory.read8(platform::kBiosDataSegment, kCursorWord + 1);
  return s;
}

std::optional<TextScreen> text_screen_from_bytes(const std::string& bytes) {
  // A copy is the page's bytes, then the cursor's column and row; a shorter or longer one is
  // refused before anything is indexed.
  if (bytes.size() != kPageBytes + 2) return std::nullopt;
  TextScreen s;
  s.cells.assign(bytes.begin(), bytes.begin() + kPageBytes);
  // The cast keeps a byte above 127 from turning negative where char is signed.
  s.cursor_column = static_cast<std::uint8_t>(bytes[kPageBytes]);
  s.cursor_row = static_cast<std::uint8_t>(bytes[kPageBytes + 1]);
  return s;
}

// An empty result means that characters, attributes and cursor all agree.
std::string screen_difference(const std::string& a_name, const TextScreen& a, const std::string& b_name, const TextScreen& b) {
  std::string cells, rows;
  int differing = 0;
  for (int row = 0; row < kRows; ++row) {
    bool row_differs = false;
    for (int column = 0; column < kColumns; ++column) {
      if (!cell_differs(a, b, row, column)) continue;
      row_differs = true;
      // The count goes on past the limit: with 10 differing cells the report says 10 but lists the
      // first 8.
      if (differing++ < kCellsShown)
        cells += "  row " + std::to_string(row + 1) + " column " + std::to_string(column + 1) + ": " + a_name + " " +
                 cell_text(a, row, column) + ", " + b_name + " " + cell_text(b, row, column) + "\n";
    }
    // Every differing row is shown whole, without a limit. Where only attributes differ the two
    // lines look alike, and the cell list tells them apart.
    if (row_differs)
      rows += "  row " + std::to_string(row + 1) + "\n    " + a_name + ": |" + platform::cp437_to_utf8(a.line(row)) +
              "|\n    " + b_name + ": |" + platform::cp437_to_utf8(b.line(row)) + "|\n";
  }
  const bool cursor_differs = a.cursor_row != b.cursor_row || a.cursor_column != b.cursor_column;
  if (differing == 0 && !cursor_differs) return "";
  std::string report = std::to_string(differing) + (differing == 1 ? " cell differs" : " cells differ");
  if (differing > kCellsShown) report += ", the first " + std::to_string(kCellsShown);
  // If only the cursor differs, the report starts with "0 cells differ" and the cursor line
  // follows directly.
  report += (differing > 0 ? ":\n" : "\n") + cells;
  if (cursor_differs) report += "  cursor: " + a_name + " " + cursor_text(a) + ", " + b_name + " " + cursor_text(b) + "\n";
  return report + rows;
}

}  // namespace quillbox::realpc_test
