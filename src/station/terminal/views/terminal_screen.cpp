#include "station/terminal/views/terminal_screen.h"

#include <cstdlib>
#include <string_view>

namespace quillbox::station {

namespace {

// PC colour numbers (blue = 1, red = 4) to ANSI colour numbers (red = 1, blue = 4).
constexpr int kAnsiForPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string move_to(int row, int column) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

struct Rgb {
  int red, green, blue;
};

// The PC's colours 0-15 as its display adapter draws them.
constexpr Rgb kPcColours[16] = {{0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
                                {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
                                {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
                                {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255}};

// The 256-colour palette's colours from 16 on: a 6 x 6 x 6 cube, then 24 greys.
Rgb palette_colour(int index) {
  constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};
  if (index >= 232) {
    const int grey = 8 + 10 * (index - 232);
    return {grey, grey, grey};
  }
  const int cube = index - 16;
  return {kCubeLevels[cube / 36], kCubeLevels[cube / 6 % 6], kCubeLevels[cube % 6]};
}

int nearest_palette_index(Rgb colour) {
  int best = 16, best_distance = 1 << 30;
  for (int index = 16; index < 256; ++index) {
    const Rgb p = palette_colour(index);
    const int d = (p.red - colour.red) * (p.red - colour.red) + (p.green - colour.green) * (p.green - colour.green) +
                  (p.blue - colour.blue) * (p.blue - colour.blue);
    if (d < best_distance) {
      best = index;
      best_distance = d;
    }
  }
  return best;
}

// ";38;..." or ";48;..." for PC colour `pc` in a terminal of `depth` beyond 16 colours.
std::string extended_colour(int pc, bool background, ColourDepth depth) {
  const std::string kind = background ? ";48;" : ";38;";
  const Rgb c = kPcColours[pc];
  if (depth == ColourDepth::Direct)
    return kind + "2;" + std::to_string(c.red) + ";" + std::to_string(c.green) + ";" + std::to_string(c.blue);
  return kind + "5;" + std::to_string(nearest_palette_index(c));
}

}  // namespace

ColourDepth colour_depth(const char* colorterm, const char* term) {
  const std::string_view direct = colorterm != nullptr ? colorterm : "";
  if (direct == "truecolor" || direct == "24bit") return ColourDepth::Direct;
  const std::string_view name = term != nullptr ? term : "";
  if (name.find("256color") != std::string_view::npos) return ColourDepth::Palette256;
  return ColourDepth::Ansi16;
}

ColourDepth colour_depth_from_environment() { return colour_depth(std::getenv("COLORTERM"), std::getenv("TERM")); }

std::string sgr_for_attribute(std::uint8_t attribute, bool monochrome, ColourDepth depth) {
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  const bool blink = (attribute & 0x80) != 0;
  std::string s = "\x1b[0";
  if (blink) s += ";5";
  if (monochrome) {
    // Mode 7: 07h normal, 0Fh intense, 01h underlined, 70h reverse, 00h and 08h invisible.
    if ((attribute & 0x77) == 0x00) return s + ";8m";
    if ((attribute & 0x77) == 0x70) return s + ";7m";
    if (fg & 0x08) s += ";1";
    if ((attribute & 0x07) == 0x01) s += ";4";
    return s + "m";
  }
  if (depth != ColourDepth::Ansi16) return s + extended_colour(fg, false, depth) + extended_colour(bg, true, depth) + "m";
  s += fg >= 8 ? ";" + std::to_string(90 + kAnsiForPc[fg - 8]) : ";" + std::to_string(30 + kAnsiForPc[fg]);
  s += ";" + std::to_string(40 + kAnsiForPc[bg]);
  return s + "m";
}

std::string TerminalScreen::render(const ScreenImage& next) {
  if (valid_ && next == shown_) return {};
  std::string out;
  out += "\x1b[?25l";  // no cursor flicker while cells are drawn
  int last_row = -1, last_column = -1;
  std::string last_sgr;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell& cell = next.at(row, column);
      if (valid_ && cell == shown_.at(row, column) && next.monochrome == shown_.monochrome) continue;
      if (row != last_row || column != last_column) out += move_to(row, column);
      const std::string sgr = sgr_for_attribute(cell.attribute, next.monochrome, depth_);
      if (sgr != last_sgr) {
        out += sgr;
        last_sgr = sgr;
      }
      out += glyph_(cell.character);
      last_row = row;
      last_column = column + 1;
    }
  }
  if (!last_sgr.empty()) out += "\x1b[0m";
  out += move_to(next.cursor_row, next.cursor_column);
  // The terminal's cursor style follows the PC's cursor shape: a tall one is a steady block,
  // the usual one or two scan lines an underline.
  if (!valid_ || next.cursor_block != shown_.cursor_block) out += next.cursor_block ? "\x1b[2 q" : "\x1b[4 q";
  if (next.cursor_visible) out += "\x1b[?25h";
  // Only the moves and the cursor toggles: an unchanged frame costs a few bytes.
  shown_ = next;
  valid_ = true;
  return out;
}

}  // namespace quillbox::station
