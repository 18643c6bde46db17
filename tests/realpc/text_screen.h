// A copy of the colour text page, as SNAP.COM takes it on a real PC and as the test reads it from
// the virtual PC's memory, and a readable account of where two copies differ.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory.h"

namespace quillbox::realpc_test {

constexpr int kRows = 25, kColumns = 80;
constexpr std::size_t kPageBytes = 2 * kRows * kColumns;

struct TextScreen {
  std::vector<std::uint8_t> cells;  // 2 bytes a cell, row by row: character, attribute
  std::uint8_t cursor_column = 0, cursor_row = 0;  // from 0, as the BIOS keeps them

  std::uint8_t character(int row, int column) const { return cells[static_cast<std::size_t>(2 * (row * kColumns + column))]; }
  std::uint8_t attribute(int row, int column) const { return cells[static_cast<std::size_t>(2 * (row * kColumns + column) + 1)]; }
  // Row `row` (from 0) as code page 437 bytes, trailing blanks left off.
  std::string line(int row) const;
  // Every row in UTF-8, for a failure message.
  std::string text() const;
};

// Page 0 of colour text memory and its cursor, as SNAP.COM copies them.
TextScreen read_text_screen(const platform::Memory& memory);
// SNAP.COM's file: the page, then column and row; nothing when the size is not that.
std::optional<TextScreen> text_screen_from_bytes(const std::string& bytes);

// Empty when `a` and `b` are the same in every cell, colour and the cursor. Otherwise how many
// cells differ, the first few of them (row and column from 1, character and attribute on each
// side), the cursors when they differ, and each side's differing rows.
std::string screen_difference(const std::string& a_name, const TextScreen& a, const std::string& b_name, const TextScreen& b);

}  // namespace quillbox::realpc_test
