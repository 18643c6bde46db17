/*
 * Writes character cells straight into video memory. The text writer and the box drawer first get
 * a DirectScreen, built from the segment and wait flag kept in the program's data, then turn page,
 * row and column into a byte offset and hand runs of cells to one shared loop. That loop either
 * stores at once or waits for a horizontal retrace before each cell. The segment has to be
 * selected before the wait flag is read, since the first selection also sets that flag.
 */
#include "support/video.h"

#include <algorithm>
#include <cstddef>

#include "pc/bios_data_area.h"
#include "pc/ports.h"

namespace quillbox::support {

namespace {

using platform::kBiosDataSegment;
using platform::kColourTextSegment;
using platform::kMonoTextSegment;

using Cell = std::uint16_t;  // character in the low byte, attribute in the high byte

// Only the low byte of the attribute survives: character 0x41 with attribute 0x11E gives 0x1E41.
Cell make_cell(std::uint8_t character, int attribute) {
  return static_cast<Cell>(character | (static_cast<std::uint8_t>(attribute & 0xFF) << 8));
}

std::uint16_t crt_status_port(Machine& m) {
  return static_cast<std::uint16_t>(m.memory().read16(kBiosDataSegment, pc::bios_data::kCrtPort) + pc::port::kCrtStatusFromBase);
}

// One cell per horizontal retrace, with interrupts off from the start of the retrace to the store,
// so a colour adapter shows no snow.
void store_cell_in_retrace(Machine& m, std::uint16_t status_port, std::uint16_t segment, std::uint16_t offset,
                           Cell cell) {
  // Lets a retrace already under way finish, so the store gets the start of a fresh one, not the
  // tail of this one.
  while ((m.in(status_port) & pc::port::kRetraceBit) != 0) {
  }
  m.cli();
  while ((m.in(status_port) & pc::port::kRetraceBit) == 0) {
  }
  m.memory().write16(segment, offset, cell);
  // Interrupts come back on after each cell, so a long run holds them off for one cell at a time.
  m.sti();
}

// Stores `count` consecutive cells from `offset`, cell i holding character_at(i): straight from
// the caller's text, so a run costs no copy. The monochrome adapter takes them without waiting.
template <typename CharacterAt>
void store_cells(Machine& m, const DirectScreen& screen, std::uint16_t offset, std::size_t count, int attribute,
                 CharacterAt character_at) {
  // Locals, not the caller's record: the interrupt-flag changes make the compiler reload memory.
  const std::uint16_t segment = screen.segment;
  const std::uint16_t status_port = screen.status_port;
  if (!screen.wait_for_retrace) {
    for (std::size_t i = 0; i < count; ++i, offset = static_cast<std::uint16_t>(offset + 2))
      m.memory().write16(segment, offset, make_cell(character_at(i), attribute));
    return;
  }
  for (std::size_t i = 0; i < count; ++i, offset = static_cast<std::uint16_t>(offset + 2))
    store_cell_in_retrace(m, status_port, segment, offset, make_cell(character_at(i), attribute));
}

// One line of a box: the left character, `inner` middle ones, the right one.
void store_frame_line(Machine& m, const DirectScreen& screen, std::uint16_t offset, std::uint8_t left,
                      std::uint8_t middle, std::uint8_t right, int inner, int edge_attribute, int middle_attribute) {
  store_repeated(m, screen, offset, left, 1, edge_attribute);
  store_repeated(m, screen, static_cast<std::uint16_t>(offset + 2), middle, inner, middle_attribute);
  // With inner 8 the right character lands 18 bytes after the left one; with inner 0 it sits
  // directly beside it.
  store_repeated(m, screen, static_cast<std::uint16_t>(offset + 2 + 2 * std::max(inner, 0)), right, 1,
                 edge_attribute);
}

}  // namespace

// Each list follows the field order of FrameCharacters. Style 3 joins the horizontal of style 2 to
// the vertical of style 1, and style 4 does the reverse.
FrameCharacters frame_characters(int style) {
  switch (style) {
    case 1: return {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
    case 2: return {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
    case 3: return {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3};
    case 4: return {0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA};
    default: {
      const auto c = static_cast<std::uint8_t>(style & 0xFF);
      return {c, c, c, c, c, c};
    }
  }
}

std::uint16_t video_segment_selection(Machine& m, const ProgramData& data) {
  // Zero means no segment has been chosen yet. The field is a signed 16-bit value, so 0xB800 is
  // held as -18432 and the cast restores it.
  const auto kept = static_cast<std::uint16_t>(data.video_segment().get());
  if (kept != 0) return kept;
  const std::uint16_t equipment = m.memory().read16(kBiosDataSegment, pc::bios_data::kEquipmentWord);
  const bool monochrome = (equipment & pc::bios_data::kEquipmentVideoMask) == pc::bios_data::kEquipmentMono80;
  const std::uint16_t segment = monochrome ? kMonoTextSegment : kColourTextSegment;
  data.video_segment().set(static_cast<std::int16_t>(segment));
  data.no_retrace_wait().set(monochrome);
  return segment;
}

DirectScreen direct_screen(Machine& m, const ProgramData& data) {
  const std::uint16_t segment = video_segment_selection(m, data);
  // The port is left at 0 because no cell waits for a retrace here.
  if (data.no_retrace_wait().get()) return {segment, 0, false};
  return {segment, crt_status_port(m), true};
}

void store_text(Machine& m, const DirectScreen& screen, std::uint16_t offset, std::string_view text, int attribute) {
  store_cells(m, screen, offset, text.size(), attribute,
              [text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); });
}

void store_repeated(Machine& m, const DirectScreen& screen, std::uint16_t offset, std::uint8_t character, int count,
                    int attribute) {
  // Clamped before the cast, since a negative count would become an enormous size_t.
  store_cells(m, screen, offset, static_cast<std::size_t>(std::max(count, 0)), attribute,
              [character](std::size_t) { return character; });
}

void direct_text_writer(Machine& m, const ProgramData& data, std::string_view text, int page, int row, int column,
                        int attribute) {
  // Tested first, so a rejected call doesn't trigger the segment selection.
  if (page < 0 || page > kLastPage || text.empty()) return;
  store_text(m, direct_screen(m, data), cell_offset(page, row, column), text, attribute);
}

void direct_box_drawer(Machine& m, const ProgramData& data, int fill_attribute, int style, int frame_attribute,
                       int page, int row1, int column1, int row2, int column2) {
  const int top = std::min(row1, row2), bottom = std::max(row1, row2);
  const int left = std::min(column1, column2), right = std::max(column1, column2);
  // Columns strictly between the two sides: 10 and 19 leave 8.
  const int inner = right - left - 1;
  const FrameCharacters f = frame_characters(style);
  const DirectScreen screen = direct_screen(m, data);
  store_frame_line(m, screen, cell_offset(page, top, left), f.top_left, f.horizontal, f.top_right, inner,
                   frame_attribute, frame_attribute);
  for (int row = top + 1; row < bottom; ++row)
    store_frame_line(m, screen, cell_offset(page, row, left), f.vertical, kBlank, f.vertical, inner, frame_attribute,
                     fill_attribute);
  // A box of one row is just its top line; without this test the bottom line would overwrite it.
  if (bottom > top)
    store_frame_line(m, screen, cell_offset(page, bottom, left), f.bottom_left, f.horizontal, f.bottom_right, inner,
                     frame_attribute, frame_attribute);
}

}  // namespace quillbox::support
