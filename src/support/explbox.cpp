#include "support/explbox.h"

#include <algorithm>
#include <string>

#include "support/sound.h"
#include "support/tickdely.h"
#include "support/video.h"

namespace quillbox::support {

namespace {

constexpr int kPage = 0;
constexpr int kShadowWidth = 2;  // columns right of the box
constexpr std::string_view kTitleOpen = "[ ", kTitleClose = " ]";

// Where the box of one step stands: rows r to r + h, columns c to c + w.
struct Step {
  // These are distances between the frame lines, so the inside is w - 1 columns by h - 1 rows, and
  // w = 1 has no inside.
  int r, c, w, h;
};

// Writes on page 0, with the screen looked up once for the whole box.
struct Painter {
  Machine& m;
  DirectScreen screen;

  void text(int row, int column, std::string_view characters, int attribute) const {
    store_text(m, screen, cell_offset(kPage, row, column), characters, attribute);
  }
  void repeated(int row, int column, std::uint8_t character, int count, int attribute) const {
    store_repeated(m, screen, cell_offset(kPage, row, column), character, count, attribute);
  }
};

// The text an inside row shows after its leading blank: the text line from the character the
// box's left edge has reached, at most `room` characters. So each character keeps its screen
// column. Nothing when the row has no text line or the line ends before that character.
std::string_view uncovered_text(const ExplodingBox& box, int row, const Step& s, int room) {
  if (row > box.last_text_row || room <= 0) return {};
  const std::string_view line = box.text_lines[static_cast<std::size_t>(row)];
  const auto from = static_cast<std::size_t>(s.c - box.left);  // character number c - left + 1
  if (line.size() < from + 1) return {};
  return line.substr(from, static_cast<std::size_t>(room));
}

// One inside row of w - 1 cells: a blank, the uncovered text, then blanks to the right edge.
void draw_inside_row(const Painter& paint, const ExplodingBox& box, int row, const Step& s) {
  const int width = s.w - 1;
  if (width <= 0) return;
  const std::string_view text = uncovered_text(box, row, s, width - 1);
  const int text_cells = static_cast<int>(text.size());
  paint.repeated(row, s.c + 1, kBlank, 1, box.fill_attribute);
  paint.text(row, s.c + 2, text, box.fill_attribute);
  paint.repeated(row, s.c + 2 + text_cells, kBlank, width - 1 - text_cells, box.fill_attribute);
}

// A border line of the step: a corner, w - 1 horizontals, a corner.
void draw_border(const Painter& paint, const ExplodingBox& box, const Step& s, int row, std::uint8_t left_corner,
                 std::uint8_t horizontal, std::uint8_t right_corner) {
  paint.repeated(row, s.c, left_corner, 1, box.frame_attribute);
  paint.repeated(row, s.c + 1, horizontal, s.w - 1, box.frame_attribute);
  paint.repeated(row, s.c + s.w, right_corner, 1, box.frame_attribute);
}

void draw_step_with_text(const Painter& paint, const ExplodingBox& box, const Step& s) {
  for (int row = s.r + 1; row <= s.r + s.h - 1; ++row) draw_inside_row(paint, box, row, s);

  const FrameCharacters f = frame_characters(box.frame_style);
  draw_border(paint, box, s, s.r, f.top_left, f.horizontal, f.top_right);
  draw_border(paint, box, s, s.r + s.h, f.bottom_left, f.horizontal, f.bottom_right);
  for (int row = s.r + 1; row <= s.r + s.h - 1; ++row) {
    paint.repeated(row, s.c, f.vertical, 1, box.frame_attribute);
    paint.repeated(row, s.c + s.w, f.vertical, 1, box.frame_attribute);
  }
}

void draw_step(Machine& m, const ProgramData& data, const Painter& paint, const ExplodingBox& box, const Step& s) {
  if ((s.w - 1) * box.last_text_row == 0) {
    direct_box_drawer(m, data, box.fill_attribute, box.frame_style, box.frame_attribute, kPage, s.r, s.c, s.r + s.h,
                      s.c + s.w);
  } else {
    draw_step_with_text(paint, box, s);
  }
}

// Changes the step in place, so the next step grows from the clipped values. Until the top row is
// reached the box is held one short of full size.
void keep_inside_final_box(const ExplodingBox& box, Step& s) {
  s.c = std::max(s.c, static_cast<int>(box.left));
  s.w = std::min(s.w, box.right - box.left - 1);
  s.h = std::min(s.h, box.bottom - box.top - 1);
  // The last step takes the exact edges, since whole strides may fall short: a width of 78 over 4
  // rises gives a stride of 9 and reaches only 1 + 2 * 4 * 9 = 73.
  if (s.r == box.top) {
    s.c = box.left;
    s.w = box.right - box.left;
    s.h = box.bottom - box.top;
  }
}

void draw_title(const Painter& paint, const ExplodingBox& box) {
  if (box.title.empty() || box.title_attribute <= 0) return;
  // "[ " + title + " ]", written in its three pieces
  const int bracketed_size = static_cast<int>(kTitleOpen.size() + box.title.size() + kTitleClose.size());
  if (bracketed_size + 2 > box.right - box.left) return;
  const int column = box.left + 2;
  const int title_column = column + static_cast<int>(kTitleOpen.size());
  paint.text(box.top, column, kTitleOpen, box.title_attribute);
  paint.text(box.top, title_column, box.title, box.title_attribute);
  paint.text(box.top, title_column + static_cast<int>(box.title.size()), kTitleClose, box.title_attribute);
}

void draw_shadow(const Painter& paint, const ExplodingBox& box) {
  if (box.shadow_attribute * box.shadow_character <= 0) return;
  const auto ch = static_cast<std::uint8_t>(box.shadow_character & 0xFF);
  for (int row = box.top + 1; row <= box.bottom + 1; ++row)
    paint.repeated(row, box.right + 1, ch, kShadowWidth, box.shadow_attribute);
  paint.repeated(box.bottom + 1, box.left + 2, ch, box.right - box.left - 1, box.shadow_attribute);
}

}  // namespace

long round_half_even(long numerator, long denominator) {
  long result = numerator / denominator;
  long rest = numerator % denominator;
  if (rest < 0) {  // the quotient rounded down, as floor does
    --result;
    rest += denominator;
  }
  if (2 * rest > denominator || (2 * rest == denominator && result % 2 != 0)) ++result;
  return result;
}

void exploding_box(Machine& m, const ProgramData& data, const ExplodingBox& box) {
  // top - 1 + (bottom - top) / 2 and left + (right - left) / 2, rounded
  const int centre_row = static_cast<int>(round_half_even(2 * (box.top - 1) + (box.bottom - box.top), 2));
  const int centre_column = static_cast<int>(round_half_even(2 * box.left + (box.right - box.left), 2));
  if (centre_row <= box.top || box.right - box.left < 2)
    m.stop("exploding box too small to grow: bottom - top must be at least 4 and right - left at least 2");
  if (box.last_text_row > 0 && static_cast<std::size_t>(box.last_text_row) >= box.text_lines.size())
    m.stop("exploding box: last text row " + std::to_string(box.last_text_row) + " has no text line");
  // Both positive here, so the quotient rounded down is the floor.
  const int column_step = std::max(1, (box.right - box.left) / ((centre_row - box.top) * 2));

  int frequency = kExplodingToneStart;
  int tone_step = 0;
  if (box.sound != 0) {
    tone_step = static_cast<int>(round_half_even(kExplodingToneStart, (centre_row - box.top + 1) * 2));
    speaker_on(m);
  }

  const Painter paint{m, direct_screen(m, data)};
  Step s{centre_row, centre_column, 1, 1};
  while (s.r >= box.top) {
    keep_inside_final_box(box, s);
    draw_step(m, data, paint, box, s);
    if (box.sound != 0) {
      tone(m, static_cast<std::uint16_t>(frequency));
      frequency += tone_step;
    }
    tick_delay(m, box.step_delay);
    s.c -= column_step;
    s.w += 2 * column_step;
    s.h += 2;
    s.r -= 1;
  }
  speaker_off(m);
  draw_title(paint, box);
  draw_shadow(paint, box);
}

}  // namespace quillbox::support
