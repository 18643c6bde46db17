// EXPLBOX: a framed window that grows out of its own centre, uncovering its text in place as it
// grows, with an optional rising tone, then a title in the top border and a drop shadow. All
// drawing goes straight into screen memory on page 0.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/machine.h"
#include "core/program_data.h"

namespace quillbox::support {

using platform::Machine;
using program::ProgramData;

// The fifteen parameters, in their order. Rows and columns are 1-based screen positions.
struct ExplodingBox {
  std::int16_t top = 0;
  std::int16_t left = 0;
  std::int16_t bottom = 0;
  std::int16_t right = 0;
  std::int32_t step_delay = 0;          // whole clock ticks after each step; 0 means no wait
  std::int16_t frame_style = 1;         // as the direct box drawer takes it
  std::int16_t frame_attribute = 0;
  std::int16_t fill_attribute = 0;
  std::int16_t shadow_character = 0;    // no shadow unless attribute x character > 0
  std::int16_t shadow_attribute = 0;
  std::string_view title{};             // none if empty
  std::int16_t title_attribute = 0;     // no title unless > 0
  std::int16_t sound = 0;               // 0 silent, anything else the rising tone
  std::span<const std::string_view> text_lines{};  // element r is the text for screen row r
  std::int16_t last_text_row = 0;       // 0: no text, the inside stays blank
};

constexpr std::uint16_t kExplodingToneStart = 1500;  // Hz

// Draws the box step by step and returns only when the title and the shadow are drawn too. The
// caller keeps bottom - top >= 4, right - left >= 2 and everything on the screen.
void exploding_box(Machine& m, const ProgramData& data, const ExplodingBox& box);

// numerator / denominator (denominator > 0) rounded to the nearest integer, a half going to the
// even neighbour. Whole numbers only: the program must not need a coprocessor.
long round_half_even(long numerator, long denominator);

}  // namespace quillbox::support
