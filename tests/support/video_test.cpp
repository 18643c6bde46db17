// Direct screen writers: segment choice, cell placement, the retrace wait, box frames.
#include <gtest/gtest.h>

#include "support/video.h"
#include "support_machine.h"

namespace quillbox::support {
namespace {

using testing::SupportMachine;
using platform::Adapter;

struct SegmentCase {
  std::uint16_t equipment;
  std::uint16_t segment;
  bool no_retrace_wait;
};

TEST(VideoSegmentSelection, FollowsInitialVideoModeBitsAndIsKeptAfterwards) {
  // Only bits 4 and 5 of the equipment word matter: both set means monochrome at B000, and any
  // other pair means colour at B800. 0x4231 has both set among other bits, so it checks that the
  // rest are masked off.
  for (const SegmentCase c : {SegmentCase{0x0030, 0xB000, true}, SegmentCase{0x0020, 0xB800, false},
                              SegmentCase{0x0010, 0xB800, false}, SegmentCase{0x0000, 0xB800, false},
                              SegmentCase{0x4231, 0xB000, true}}) {
    SupportMachine s;
    s.m.memory().write16(0x40, 0x10, c.equipment);
    EXPECT_EQ(video_segment_selection(s.m, s.data), c.segment) << std::hex << c.equipment;
    EXPECT_EQ(s.data.no_retrace_wait().get(), c.no_retrace_wait) << std::hex << c.equipment;
    // Flipping both bits turns 0x0030 into 0 and 0 into 0x0030, which would change the answer if
    // the word were read again. 0x0020 and 0x0010 just trade places and stay colour. The first
    // choice is held in the program data.
    s.m.memory().write16(0x40, 0x10, c.equipment ^ 0x0030);  // a later change of mode is not looked at
    EXPECT_EQ(video_segment_selection(s.m, s.data), c.segment);
    EXPECT_EQ(s.data.no_retrace_wait().get(), c.no_retrace_wait);
  }
}

TEST(DirectTextWriter, WritesConsecutiveCellsWithLowByteOfAttributeAndWrapsPastColumn80) {
  SupportMachine s;
  s.fill_screen('.', 0x07);
  s.run([&] {
    // Just the low byte of 0x1F4E, 0x4E, may reach the screen.
    direct_text_writer(s.m, s.data, "AB", 0, 1, 1, 0x1F4E);
    direct_text_writer(s.m, s.data, "wxyz", 0, 10, 79, 0x70);
    // Starts in the last cell of page 2, at offset 2 * 4096 + 3998 = 12190. The second character
    // goes to 12192, still short of page 3 at 12288, because a page shows 4000 of its 4096 bytes.
    direct_text_writer(s.m, s.data, "P2", 2, 25, 80, 0x0C);
  });
  EXPECT_EQ(s.text_at(1, 1, 3), "AB.");
  EXPECT_EQ(s.attr_at(1, 1), 0x4E);
  EXPECT_EQ(s.attr_at(1, 2), 0x4E);
  EXPECT_EQ(s.attr_at(1, 3), 0x07);
  EXPECT_EQ(s.text_at(10, 79, 2), "wx");
  EXPECT_EQ(s.text_at(11, 1, 3), "yz.");
  EXPECT_EQ(s.attr_at(11, 2), 0x70);
  EXPECT_EQ(s.char_at(25, 80, 2), 'P');
  EXPECT_EQ(s.char_at(26, 1, 2), '2');  // past the last cell of page 2, in the gap before page 3
}

TEST(DirectTextWriter, PageOutsideZeroToThreeAndEmptyTextWriteNothing) {
  SupportMachine s;
  s.fill_screen('.', 0x07);
  // Pages 4 and -1 lie just outside the valid range on either side; the empty text goes to a valid
  // page, so there it is the length alone that prevents a write.
  s.run([&] {
    direct_text_writer(s.m, s.data, "XYZ", 4, 1, 1, 0x1F);
    direct_text_writer(s.m, s.data, "XYZ", -1, 1, 1, 0x1F);
    direct_text_writer(s.m, s.data, "", 0, 1, 1, 0x1F);
  });
  // 0x4000 bytes is four pages of 4096, the same area fill_screen set.
  for (std::uint16_t off = 0; off < 0x4000; off += 2) {
    ASSERT_EQ(s.m.memory().read8(0xB800, off), '.') << off;
    ASSERT_EQ(s.m.memory().read8(0xB800, static_cast<std::uint16_t>(off + 1)), 0x07) << off;
  }
}

TEST(RetraceWait, ColourAdapterWritesWithoutSnowAndLeavesInterruptsOn) {
  SupportMachine s(Adapter::Cga);
  s.run([&] {
    // Interrupts go off first so that the check below proves the writers turn them on, rather than
    // finding them on already.
    s.m.cli();
    // 200 characters fill rows 1 and 2 and half of row 3, so the wait is tested over a long run of
    // cells and across row ends.
    direct_text_writer(s.m, s.data, std::string(200, 'x'), 0, 1, 1, 0x1E);
    direct_box_drawer(s.m, s.data, 0x17, 2, 0x1F, 0, 3, 3, 20, 70);
    EXPECT_TRUE(s.m.interrupts_enabled());
  });
  EXPECT_EQ(s.m.crt().snow(), 0u);
  EXPECT_EQ(s.char_at(3, 70), 0xBB);
}

TEST(RetraceWait, WithoutItColourScreenSnows) {
  SupportMachine s(Adapter::Cga);
  // With the segment already set, the writer keeps these values instead of working them out from
  // the equipment word. That is how the wait can be switched off on a colour adapter.
  s.data.video_segment().set(static_cast<std::int16_t>(0xB800));
  s.data.no_retrace_wait().set(true);
  s.run([&] { direct_text_writer(s.m, s.data, std::string(40, 'x'), 0, 1, 1, 0x1E); });
  // Shows that the snow counter does react to unguarded writes, which gives the zero in the test
  // before its meaning.
  EXPECT_GT(s.m.crt().snow(), 0u);
  EXPECT_EQ(s.text_at(1, 1, 40), std::string(40, 'x'));
}

TEST(RetraceWait, MonochromeWritesGoToB000WithoutReadingTheStatusPort) {
  SupportMachine s(Adapter::Mda);
  // A status port no device decodes: any retrace wait would stop the machine.
  s.m.memory().write16(0x40, 0x63, 0x0300);
  s.run([&] {
    direct_text_writer(s.m, s.data, "mono", 0, 2, 5, 0x70);
    direct_box_drawer(s.m, s.data, 0x07, 1, 0x0F, 0, 5, 5, 8, 20);
  });
  // Comes before the screen checks because a stopped machine would make them fail for a less
  // obvious reason.
  ASSERT_FALSE(s.m.stopped()) << s.m.fault_report();
  EXPECT_EQ(s.text_at(2, 5, 4), "mono");
  EXPECT_EQ(s.attr_at(2, 8), 0x70);
  EXPECT_EQ(s.char_at(5, 5), 0xDA);
  EXPECT_EQ(s.m.memory().read8(0xB800, SupportMachine::offset(0, 2, 5)), 0x20);  // blank as the BIOS left it
}

TEST(FrameCharacters, StylesOneToFourAndAnyOtherValueAsItsLowByte) {
  struct Case {
    int style;
    FrameCharacters f;
  };
  // Values are in the order of the fields: four corners, horizontal, vertical. Styles 1 and 2 are
  // single and double lines, 3 has double horizontals with single verticals, and 4 the reverse.
  // Other numbers become the character for all six, cut to a byte: 0x105 gives 5.
  for (const Case& c : {Case{1, {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3}}, Case{2, {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA}},
                        Case{3, {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3}}, Case{4, {0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA}},
                        Case{7, {7, 7, 7, 7, 7, 7}}, Case{219, {219, 219, 219, 219, 219, 219}},
                        Case{32, {32, 32, 32, 32, 32, 32}}, Case{0x105, {5, 5, 5, 5, 5, 5}}}) {
    const FrameCharacters f = frame_characters(c.style);
    EXPECT_EQ(f.top_left, c.f.top_left) << c.style;
    EXPECT_EQ(f.top_right, c.f.top_right) << c.style;
    EXPECT_EQ(f.bottom_left, c.f.bottom_left) << c.style;
    EXPECT_EQ(f.bottom_right, c.f.bottom_right) << c.style;
    EXPECT_EQ(f.horizontal, c.f.horizontal) << c.style;
    EXPECT_EQ(f.vertical, c.f.vertical) << c.style;
  }
}

// The box drawer's picture of a region, one string per row, '.' for an untouched cell.
std::vector<std::string> region(const SupportMachine& s, int top, int left, int bottom, int right, int page = 0) {
  std::vector<std::string> rows;
  // Both edges are included, hence the + 1: columns 2 to 8 give seven characters.
  for (int r = top; r <= bottom; ++r) rows.push_back(s.text_at(r, left, right - left + 1, page));
  return rows;
}

TEST(DirectBoxDrawer, DrawsFrameInFrameAttributeAndBlanksInFillAttribute) {
  SupportMachine s;
  s.fill_screen('.', 0x07);
  s.run([&] { direct_box_drawer(s.m, s.data, 0x1E, 1, 0x4F, 0, 2, 3, 5, 7); });
  const std::vector<std::string> want = {".......", ".\xDA\xC4\xC4\xC4\xBF.", ".\xB3   \xB3.", ".\xB3   \xB3.",
                                         ".\xC0\xC4\xC4\xC4\xD9.", "......."};
  // The region is one cell wider than the box on each side, so a frame drawn too far would replace
  // a '.'.
  EXPECT_EQ(region(s, 1, 2, 6, 8), want);
  EXPECT_EQ(s.attr_at(2, 3), 0x4F);
  EXPECT_EQ(s.attr_at(2, 5), 0x4F);
  EXPECT_EQ(s.attr_at(3, 3), 0x4F);
  EXPECT_EQ(s.attr_at(3, 4), 0x1E);
  EXPECT_EQ(s.attr_at(3, 7), 0x4F);
  EXPECT_EQ(s.attr_at(5, 7), 0x4F);
  EXPECT_EQ(s.attr_at(6, 3), 0x07);
}

TEST(DirectBoxDrawer, EdgeCases) {
  // The box corners are passed on as given, in whatever order; top, left, bottom and right
  // describe the area read back, which may be larger than the box.
  struct Case {
    const char* what;
    int page, row1, column1, row2, column2;
    int style;
    int top, left, bottom, right;  // the region compared
    std::vector<std::string> want;
  };
  // The 19 columns from 11 to 29, between corners at 10 and 30.
  const std::string h30(19, '\xCD');
  // In the last case rows 9 and 6 and columns 12 and 9 come in reverse and must give the same box
  // as 6, 9 to 9, 12. The one-row case must keep its top corners, not have the bottom line drawn
  // over them.
  const std::vector<Case> cases = {
      {"one row: top line only", 0, 5, 10, 5, 30, 2, 4, 9, 6, 31,
       {std::string(23, '.'), "." + std::string("\xC9") + h30 + "\xBB.", std::string(23, '.')}},
      {"two rows: top and bottom, nothing between", 0, 5, 10, 6, 30, 2, 5, 10, 7, 30,
       {"\xC9" + h30 + "\xBB", "\xC8" + h30 + "\xBC", std::string(21, '.')}},
      {"two columns: corners and verticals only", 0, 5, 10, 9, 11, 7, 5, 9, 9, 12,
       {".\x07\x07.", ".\x07\x07.", ".\x07\x07.", ".\x07\x07.", ".\x07\x07."}},
      {"corners in any order", 1, 9, 12, 6, 9, 4, 6, 9, 9, 12,
       {"\xD6\xC4\xC4\xb7", "\xBA  \xBA", "\xBA  \xBA", "\xD3\xC4\xC4\xBD"}},
  };
  for (const Case& c : cases) {
    SupportMachine s;
    s.fill_screen('.', 0x07);
    s.run([&] { direct_box_drawer(s.m, s.data, 0x17, c.style, 0x1F, c.page, c.row1, c.column1, c.row2, c.column2); });
    EXPECT_EQ(region(s, c.top, c.left, c.bottom, c.right, c.page), c.want) << c.what;
    // A box meant for another page must leave the same place on page 0 untouched.
    if (c.page != 0) {
      EXPECT_EQ(s.char_at(c.top, c.left, 0), '.') << c.what;
    }
  }
}

}  // namespace
}  // namespace quillbox::support
