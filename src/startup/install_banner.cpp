/*
 * Draws the start-up box and its texts through the console, taking the words from the program's
 * data record. The box comes first because its side rows are filled with blanks that would wipe
 * out any text already there. Centred rows get their column from banner_column, and the maker's
 * name is written into the top border.
 */
#include "startup/install_banner.h"

#include <algorithm>
#include <string>

#include "core/program.h"

namespace quillbox::program {

namespace {

constexpr int kBoxColour = 10, kProductColour = 12, kSubtitleColour = 11;
constexpr int kActivateColour = 5, kHotKeyColour = 14, kMakerColour = 15;
constexpr int kBannerBackground = 0;
constexpr char kDoubleTopLeft = '\xC9', kDoubleTopRight = '\xBB';
constexpr char kDoubleBottomLeft = '\xC8', kDoubleBottomRight = '\xBC';
constexpr char kDoubleHorizontal = '\xCD', kDoubleVertical = '\xBA';
constexpr std::string_view kActivateText = "Activate by pressing ";
// The hot-key row is centred on this length plus the two words, one more than the text it shows.
constexpr int kActivateCentringLength = 21 + 2;

void print_at(Program& p, int row, int column, int colour, const std::string& text) {
  p.console.set_colours(colour, kBannerBackground);
  p.console.place_cursor(row, column);
  p.console.print(text);
}

// With its two sides the box is 40 columns wide, so it fills columns 41 to 80 of rows 1 to 5.
void draw_box(Program& p) {
  const std::string horizontal(kBannerInnerWidth, kDoubleHorizontal);
  const std::string side = kDoubleVertical + std::string(kBannerInnerWidth, ' ') + kDoubleVertical;
  print_at(p, kBannerTop, kBannerLeft, kBoxColour, kDoubleTopLeft + horizontal + kDoubleTopRight);
  for (int row = kBannerTop + 1; row <= kBannerTop + 3; ++row) print_at(p, row, kBannerLeft, kBoxColour, side);
  print_at(p, kBannerTop + 4, kBannerLeft, kBoxColour, kDoubleBottomLeft + horizontal + kDoubleBottomRight);
}

void print_centred(Program& p, int row, int colour, const std::string& text) {
  print_at(p, row, banner_column(static_cast<int>(text.size()), 0), colour, text);
}

// For ALT and Q the length is 23 + 3 + 1 = 27, which puts the row at column 48.
void draw_hot_key_line(Program& p) {
  const std::string modifier = p.data.hot_key_modifier().get();
  const std::string key = p.data.hot_key_key().get();
  const int length = kActivateCentringLength + static_cast<int>(modifier.size() + key.size());
  // Words too long to centre start the row at column 1; what passes column 80 wraps on.
  const int column = std::max(1, banner_column(length, 1));
  print_at(p, kBannerTop + 3, column, kActivateColour, std::string(kActivateText));
  // No cursor placing here: the words continue where the text before them ended.
  p.console.set_colours(kHotKeyColour, kBannerBackground);
  p.console.print(modifier + "/" + key);
}

}  // namespace

int banner_column(int length, int extra) {
  // Twice the column, so that the half is exact: (39 - length) + 2 * (41 + extra).
  const int twice = 39 - length + 2 * (kBannerLeft + extra);
  // Integer division cuts towards zero, so negative values need their own rounding down: -3 gives
  // -2, not -1.
  const int floor_half = twice >= 0 ? twice / 2 : -((-twice + 1) / 2);
  const bool has_half = twice % 2 != 0;
  if (!has_half) return floor_half;
  // A half goes to the even column: length 14 gives 107, so 53.5 becomes 54, and length 12 gives
  // 109, so 54.5 becomes 54 as well.
  return floor_half % 2 == 0 ? floor_half : floor_half + 1;
}

void draw_install_banner(Program& p) {
  const ProgramData& d = p.data;
  draw_box(p);
  print_centred(p, kBannerTop + 1, kProductColour, d.product_name().get() + " " + d.version().get());
  print_centred(p, kBannerTop + 2, kSubtitleColour, "Your " + d.subtitle().get());
  draw_hot_key_line(p);
  print_at(p, kBannerTop, kMakerColumn, kMakerColour, d.maker().get());
  p.console.place_cursor(kRowAfterBanner, 1);
  p.console.print("", true);
}

}  // namespace quillbox::program
