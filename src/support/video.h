// Direct screen-memory writers: video segment selection, the retrace wait, the direct text writer
// and the direct box drawer with its frame styles. They bypass the BIOS for speed and never move
// the cursor or touch the console's colours.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/machine.h"
#include "core/program_data.h"

namespace quillbox::support {

using platform::Machine;
using program::ProgramData;

constexpr int kScreenColumns = 80;
constexpr int kBytesPerRow = 160;
constexpr int kBytesPerPage = 4096;
constexpr int kLastPage = 3;
constexpr std::uint8_t kBlank = 0x20;

// The six characters of a frame.
struct FrameCharacters {
  std::uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};

// Styles 1-4 are the line frames; any other style is a frame of the style's low byte.
FrameCharacters frame_characters(int style);

// Offset of a cell in the video segment; rows and columns 1-based, pages 0-3.
constexpr std::uint16_t cell_offset(int page, int row, int column) {
  return static_cast<std::uint16_t>((row - 1) * kBytesPerRow + (column - 1) * 2 + page * kBytesPerPage);
}

// Chooses 0B000h or 0B800h from the equipment word on the first call and keeps it (with the
// no-retrace-wait flag for monochrome) in the program's data; later calls return the kept value.
std::uint16_t video_segment_selection(Machine& m, const ProgramData& data);

// Writes every character of `text` into consecutive cells from (page, row, column) with the low
// byte of `attribute`. A page outside 0-3 writes nothing; there is no range test on row and column.
void direct_text_writer(Machine& m, const ProgramData& data, std::string_view text, int page, int row,
                        int column, int attribute);

// Where direct writes go: the video segment and, on a colour adapter, the CRT status port whose
// retrace each cell waits for. A caller that stores many runs (the exploding box) looks it up once.
struct DirectScreen {
  std::uint16_t segment;
  std::uint16_t status_port;
  bool wait_for_retrace;
};
DirectScreen direct_screen(Machine& m, const ProgramData& data);

// Consecutive cells from `offset` in the video segment, with the low byte of `attribute`: the
// characters of `text`, or `count` copies of `character` (none for a count of 0 or less).
void store_text(Machine& m, const DirectScreen& screen, std::uint16_t offset, std::string_view text, int attribute);
void store_repeated(Machine& m, const DirectScreen& screen, std::uint16_t offset, std::uint8_t character, int count,
                    int attribute);

// Draws a framed box with a blank inside. The corners may come in any order; the box must be at
// least two columns wide. There is no range test on the page.
void direct_box_drawer(Machine& m, const ProgramData& data, int fill_attribute, int style, int frame_attribute,
                       int page, int row1, int column1, int row2, int column2);

}  // namespace quillbox::support
