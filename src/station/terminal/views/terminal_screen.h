// The virtual PC's text screen drawn in a host terminal: code page 437 as Unicode, the PC's 16
// colours, blinking and the cursor. After the first frame only the cells that changed are drawn,
// so a typed key costs a few bytes, not a repaint.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace quillbox::station {

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  friend bool operator==(Cell, Cell) = default;
};

struct ScreenImage {
  std::array<Cell, kScreenRows * kScreenColumns> cells{};
  int cursor_row = 0, cursor_column = 0;  // 0-based
  bool cursor_visible = true;
  bool cursor_block = false;  // a cursor of several scan lines; otherwise the PC's underline
  bool monochrome = false;  // mode 7 attributes: underline, intense, reverse, invisible
  friend bool operator==(const ScreenImage&, const ScreenImage&) = default;
  Cell& at(int row, int column) { return cells[row * kScreenColumns + column]; }
  const Cell& at(int row, int column) const { return cells[row * kScreenColumns + column]; }
};

// How the PC's 16 colours reach the terminal: as the PC's own RGB values where it takes direct
// colour, else as the nearest of the 256-colour palette, else as the 16 ANSI colours, which the
// terminal's theme decides.
enum class ColourDepth { Ansi16, Palette256, Direct };
// From COLORTERM ("truecolor", "24bit") and TERM ("...-256color"); either may be null.
ColourDepth colour_depth(const char* colorterm, const char* term);
ColourDepth colour_depth_from_environment();

// The SGR sequence for a PC attribute byte, e.g. "\x1b[0;5;97;44m" for blinking white on blue.
std::string sgr_for_attribute(std::uint8_t attribute, bool monochrome, ColourDepth depth = ColourDepth::Ansi16);

class TerminalScreen {
 public:
  using Glyph = std::function<std::string(std::uint8_t)>;  // a code page 437 byte as UTF-8
  explicit TerminalScreen(Glyph glyph, ColourDepth depth = ColourDepth::Ansi16)
      : glyph_(std::move(glyph)), depth_(depth) {}

  // The bytes that bring the terminal from the last frame to this one; empty when nothing changed.
  std::string render(const ScreenImage& next);
  // The next render draws everything (after a resize or a message over the screen).
  void invalidate() { valid_ = false; }

 private:
  Glyph glyph_;
  ColourDepth depth_;
  ScreenImage shown_;
  bool valid_ = false;
};

}  // namespace quillbox::station
