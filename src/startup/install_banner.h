// The install banner: a double-line box at the top right of the screen naming the program, its
// subtitle and the hot key, drawn once at start-up over whatever the screen shows.
#pragma once

namespace quillbox::program {

struct Program;

constexpr int kBannerTop = 1;
constexpr int kBannerLeft = 41;
constexpr int kBannerInnerWidth = 38;
constexpr int kMakerColumn = 43;
constexpr int kRowAfterBanner = 20;

// Column of a banner line of length `length`: nearest((39 - length) / 2 + 41 + extra), a half
// going to the even neighbour. Rows 2 and 3 use extra 0, the hot-key row 1.
int banner_column(int length, int extra);

// Draws the banner, then leaves the cursor at the start of row 21 (an empty line printed at 20).
void draw_install_banner(Program& p);

}  // namespace quillbox::program
