/*
 * Compares two screen images cell by cell: one step finds the rectangle bounding their
 * differences, the other turns such a rectangle into a single string of terminal escape sequences.
 * Nothing is kept between calls, so each string redraws the whole terminal.
 */
#include "station/terminal/views/popup_window.h"

#include <algorithm>

#include "platform/host/cp437.h"

namespace quillbox::station {

namespace {

std::string move_to(int row, int column) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

std::string glyph(std::uint8_t byte) {
  if (byte == 0) return " ";
  return platform::cp437_to_utf8(std::string(1, static_cast<char>(byte)));
}

// Where the region's first row or column goes in a terminal `room` cells long.
int centred(int length, int room) { return std::max(0, (room - length) / 2); }

}  // namespace

WindowRegion window_region(const ScreenImage& under, const ScreenImage& now) {
  // The bounds start inverted, so the first differing cell sets all four. Differences at (5,10)
  // and (8,40) give top 5, left 10, 4 rows and 31 columns; with none, bottom stays -1.
  int top = kScreenRows, left = kScreenColumns, bottom = -1, right = -1;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      if (now.at(r, c) == under.at(r, c)) continue;
      top = std::min(top, r);
      bottom = std::max(bottom, r);
      left = std::min(left, c);
      right = std::max(right, c);
    }
  }
  if (bottom < 0) return {};
  return WindowRegion{top, left, bottom - top + 1, right - left + 1};
}

std::string render_window(const ScreenImage& screen, const ScreenImage& under, const WindowRegion& region,
                          TerminalSize size, const std::string& footer, ColourDepth depth) {
  std::string out = "\x1b[?25l\x1b[0m\x1b[2J";
  const int rows = std::min(region.rows, size.rows), columns = std::min(region.columns, size.columns);
  // A 10-row region in 25 rows starts at row 7; one larger than the terminal starts at 0.
  const int first_row = centred(region.rows, size.rows), first_column = centred(region.columns, size.columns);
  for (int r = 0; r < rows; ++r) {
    out += move_to(first_row + r, first_column);
    // Emptied for each row, so its first cell sets the colours anew and later cells only when they
    // change.
    std::string last_sgr;
    for (int c = 0; c < columns; ++c) {
      const Cell cell = screen.at(region.top + r, region.left + c);
      const bool window = cell != under.at(region.top + r, region.left + c);
      const std::string sgr = window ? sgr_for_attribute(cell.attribute, screen.monochrome, depth) : "\x1b[0m";
      if (sgr != last_sgr) out += sgr;
      last_sgr = sgr;
      out += window ? glyph(cell.character) : " ";
    }
  }
  out += "\x1b[0m";
  if (!footer.empty() && first_row + rows < size.rows)
    out += move_to(first_row + rows, first_column) + footer.substr(0, static_cast<std::size_t>(std::max(0, size.columns - first_column)));
  const int cursor_row = screen.cursor_row - region.top, cursor_column = screen.cursor_column - region.left;
  // The cursor was hidden at the start, so one in a clipped part of the region stays hidden.
  if (screen.cursor_visible && cursor_row >= 0 && cursor_row < rows && cursor_column >= 0 && cursor_column < columns)
    out += move_to(first_row + cursor_row, first_column + cursor_column) + "\x1b[?25h";
  return out;
}

}  // namespace quillbox::station
