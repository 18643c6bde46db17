#include "support/explbox.h"

#include <algorithm>

#include "support/sound.h"
#include "support/tickdely.h"
#include "support/video.h"

namespace quillbox::support {

namespace {

constexpr int kPage = 0;

// Where the box of one step stands: rows r to r + h, columns c to c + w.
struct Step {
  int r, c, w, h;
};

// One inside row: a blank, the text line from the character the box's left edge has reached, a
// blank, cut or padded to the inside width. So each character keeps its screen column.
std::string inside_row(const ExplodingBox& box, int row, const Step& s) {
  const auto width = static_cast<std::size_t>(s.w - 1);
  std::string out(width, ' ');
  if (row > box.last_text_row) return out;
  const std::string& line = box.text_lines[static_cast<std::size_t>(row)];
  const auto from = static_cast<std::size_t>(s.c - box.left);  // character number c - left + 1
  if (line.size() < from + 1) return out;
  const std::string shown = " " + line.substr(from) + " ";
  std::copy_n(shown.begin(), std::min(width, shown.size()), out.begin());
  return out;
}

void draw_step_with_text(Machine& m, const ProgramData& data, const ExplodingBox& box, const Step& s) {
  for (int row = s.r + 1; row <= s.r + s.h - 1; ++row)
    direct_text_writer(m, data, inside_row(box, row, s), kPage, row, s.c + 1, box.fill_attribute);

  const FrameCharacters f = frame_characters(box.frame_style);
  const std::string horizontals(static_cast<std::size_t>(s.w - 1), static_cast<char>(f.horizontal));
  const std::string top_line = static_cast<char>(f.top_left) + horizontals + static_cast<char>(f.top_right);
  const std::string bottom_line = static_cast<char>(f.bottom_left) + horizontals + static_cast<char>(f.bottom_right);
  direct_text_writer(m, data, top_line, kPage, s.r, s.c, box.frame_attribute);
  direct_text_writer(m, data, bottom_line, kPage, s.r + s.h, s.c, box.frame_attribute);
  const std::string vertical(1, static_cast<char>(f.vertical));
  for (int row = s.r + 1; row <= s.r + s.h - 1; ++row) {
    direct_text_writer(m, data, vertical, kPage, row, s.c, box.frame_attribute);
    direct_text_writer(m, data, vertical, kPage, row, s.c + s.w, box.frame_attribute);
  }
}

void draw_step(Machine& m, const ProgramData& data, const ExplodingBox& box, const Step& s) {
  if ((s.w - 1) * box.last_text_row == 0) {
    direct_box_drawer(m, data, box.fill_attribute, box.frame_style, box.frame_attribute, kPage, s.r, s.c, s.r + s.h,
                      s.c + s.w);
  } else {
    draw_step_with_text(m, data, box, s);
  }
}

void keep_inside_final_box(const ExplodingBox& box, Step& s) {
  s.c = std::max(s.c, static_cast<int>(box.left));
  s.w = std::min(s.w, box.right - box.left - 1);
  s.h = std::min(s.h, box.bottom - box.top - 1);
  if (s.r == box.top) {
    s.c = box.left;
    s.w = box.right - box.left;
    s.h = box.bottom - box.top;
  }
}

void draw_title(Machine& m, const ProgramData& data, const ExplodingBox& box) {
  if (box.title.empty() || box.title_attribute <= 0) return;
  const std::string bracketed = "[ " + std::string(box.title) + " ]";
  if (static_cast<int>(bracketed.size()) + 2 > box.right - box.left) return;
  direct_text_writer(m, data, bracketed, kPage, box.top, box.left + 2, box.title_attribute);
}

void draw_shadow(Machine& m, const ProgramData& data, const ExplodingBox& box) {
  if (box.shadow_attribute * box.shadow_character <= 0) return;
  const char ch = static_cast<char>(box.shadow_character & 0xFF);
  for (int row = box.top + 1; row <= box.bottom + 1; ++row)
    direct_text_writer(m, data, std::string(2, ch), kPage, row, box.right + 1, box.shadow_attribute);
  direct_text_writer(m, data, std::string(static_cast<std::size_t>(box.right - box.left - 1), ch), kPage,
                     box.bottom + 1, box.left + 2, box.shadow_attribute);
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

  Step s{centre_row, centre_column, 1, 1};
  while (s.r >= box.top) {
    keep_inside_final_box(box, s);
    draw_step(m, data, box, s);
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
  draw_title(m, data, box);
  draw_shadow(m, data, box);
}

}  // namespace quillbox::support
