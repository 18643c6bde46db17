// The exploding box: its steps, its tone, the text it uncovers in place, its title and shadow.
#include <gtest/gtest.h>

#include <vector>

#include "support/explbox.h"
#include "support_machine.h"

namespace quillbox::support {
namespace {

using testing::SupportMachine;

// The four attributes differ from each other and from the 0x07 used to fill the screen, so an
// attribute check tells which part of the box last drew a cell.
constexpr std::uint8_t kFrame = 0x30, kFill = 0x3F, kShadow = 0x03, kTitle = 0x3C;
constexpr std::uint8_t kShadeChar = 176;

// Where a double frame stands on the screen: its top-left and bottom-right corners.
struct Frame {
  // Rows and columns count from 1, so 0 means the corner was not found.
  int top = 0, left = 0, bottom = 0, right = 0;
  friend bool operator==(const Frame&, const Frame&) = default;
};
// Lets a failed comparison print the corners in readable form.
std::ostream& operator<<(std::ostream& os, const Frame& f) {
  return os << "rows " << f.top << "-" << f.bottom << ", columns " << f.left << "-" << f.right;
}

// Scans in reading order, keeping the first 0xC9 (top-left corner) and the last 0xBC (bottom-right
// corner). Only double frames are recognised; with none on the screen, all four fields stay 0.
Frame find_frame(const SupportMachine& s) {
  Frame f;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      if (s.char_at(r, c) == 0xC9 && f.top == 0) f.top = r, f.left = c;
      if (s.char_at(r, c) == 0xBC) f.bottom = r, f.right = c;
    }
  return f;
}

// Takes a picture of the screen each time a tone is set, that is right after each step is drawn.
struct StepCamera {
  // The port handler keeps references to this camera and to the machine, so both must stay in
  // place while the box is drawn. Each byte is still passed to the timer, which keeps divisors()
  // working.
  explicit StepCamera(SupportMachine& s) {
    s.m.attach_port(0x42, [&s] { return s.m.pit().read(0x42); }, [this, &s](std::uint8_t v) {
      s.m.pit().write(0x42, v, s.m.now());
      // A divisor goes out as two bytes, low then high, so a picture is due on every second write.
      // A box with sound off sets no tone and would leave no pictures.
      if (++bytes % 2 == 0) {
        frames.push_back(find_frame(s));
        pictures.push_back(s.text_at(12, 30, 12) + "|" + s.text_at(13, 30, 12));
      }
    });
  }
  int bytes = 0;
  std::vector<Frame> frames;
  std::vector<std::string> pictures;  // rows 12 and 13 from column 30
};

// Indexed by screen row: entry 12 is the text for row 12, and rows without text stay empty. The
// strings are static because the returned views point into them.
std::vector<std::string_view> form_lines() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> lines(26);
    for (int r = 4; r <= 24; ++r) lines[r] = "row" + std::to_string(r) + " text";
    lines[12] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    lines[13] = "abc";
    return lines;
  }();
  return {texts.begin(), texts.end()};
}

ExplodingBox popup_box(const std::vector<std::string_view>& lines) {
  return ExplodingBox{.top = 3, .left = 14, .bottom = 24, .right = 58, .step_delay = 0, .frame_style = 2,
                      .frame_attribute = kFrame, .fill_attribute = kFill, .shadow_character = kShadeChar,
                      .shadow_attribute = kShadow, .title = "Quillbox", .title_attribute = kTitle, .sound = 1,
                      .text_lines = lines, .last_text_row = 24};
}

TEST(ExplodingBox, PopupWindowGrowsInTenStepsFromTheCentreToTheFullBox) {
  SupportMachine s;
  StepCamera camera(s);
  const auto lines = form_lines();
  s.run([&] { exploding_box(s.m, s.data, popup_box(lines)); });
  ASSERT_FALSE(s.m.stopped()) << s.m.fault_report();
  // Each step adds one row and two columns on every side, starting from a 2 by 2 frame at the
  // centre. The tenth jumps to the requested corners, for example from column 20 to 14.
  const std::vector<Frame> want = {{12, 36, 13, 37}, {11, 34, 14, 39}, {10, 32, 15, 41}, {9, 30, 16, 43},
                                   {8, 28, 17, 45},  {7, 26, 18, 47},  {6, 24, 19, 49},  {5, 22, 20, 51},
                                   {4, 20, 21, 53},  {3, 14, 24, 58}};
  EXPECT_EQ(camera.frames, want);
  // The pitch climbs 75 Hz a step from 1500 Hz. With the timer's 1193180 Hz input, 1193180 / 1500
  // gives 795 and 1193180 / 1575 gives 758.
  EXPECT_EQ(s.divisors(), (std::vector<std::uint32_t>{795, 758, 723, 692, 663, 636, 612, 589, 568, 549}));
  EXPECT_FALSE(s.m.pit().speaker_sounding());
  EXPECT_EQ(s.m.crt().snow(), 0u);
}

TEST(ExplodingBox, TextIsUncoveredInPlaceAsTheBoxGrows) {
  SupportMachine s;
  s.fill_screen('.', 0x07);
  StepCamera camera(s);
  const auto lines = form_lines();
  s.run([&] { exploding_box(s.m, s.data, popup_box(lines)); });
  // Must stop the test on failure, since the checks below index into the pictures.
  ASSERT_EQ(camera.pictures.size(), 10u);
  // Step 1 spans columns 34-39: its inside 35-38 shows a blank, then the letters from the 21st,
  // which stands at column 36 (left + 2 + 21 - 1 = 36). Row 13's text is too short to show yet.
  EXPECT_EQ(camera.pictures[1], "....\xBA UVW\xBA..|....\xBA    \xBA..");
  // Step 3 (columns 30-43) shows the 17th letter 'Q' at column 32 and row 13 still blank.
  EXPECT_EQ(camera.pictures[3], "\xBA QRSTUVWXYZ|\xBA           ");
  // The text starts two columns inside the left edge: column 15 is blank, 'A' stands at 16 and 'Z'
  // at 41.
  EXPECT_EQ(s.text_at(12, 15, 28), " ABCDEFGHIJKLMNOPQRSTUVWXYZ ");
  EXPECT_EQ(s.text_at(13, 15, 6), " abc  ");
  EXPECT_EQ(s.text_at(4, 15, 12), " row4 text  ");
  EXPECT_EQ(s.attr_at(12, 16), kFill);
  EXPECT_EQ(s.attr_at(23, 57), kFill);
  EXPECT_EQ(s.char_at(24, 57), 0xCD);
  EXPECT_EQ(s.char_at(14, 14), 0xBA);
  EXPECT_EQ(s.char_at(14, 58), 0xBA);
  EXPECT_EQ(s.attr_at(14, 58), kFrame);
}

TEST(ExplodingBox, TitleAtRow3Column16AndShadowBelowAndRight) {
  SupportMachine s;
  s.fill_screen('.', 0x07);
  const auto lines = form_lines();
  s.run([&] { exploding_box(s.m, s.data, popup_box(lines)); });
  EXPECT_EQ(s.text_at(3, 14, 16), "\xC9\xCD[ Quillbox ]\xCD\xCD");
  EXPECT_EQ(s.attr_at(3, 16), kTitle);
  // The title's attribute covers the brackets too: 8 letters plus 4 cells of bracket and blank
  // fill columns 16 to 27.
  EXPECT_EQ(s.attr_at(3, 27), kTitle);
  EXPECT_EQ(s.attr_at(3, 28), kFrame);
  // The shadow is two columns wide and starts one row below the top edge. Column 61 and rows 1 to
  // 3 are included to prove that nothing spills past it.
  for (int r = 1; r <= 25; ++r) {
    for (int c = 59; c <= 61; ++c) {
      const bool shade = c <= 60 && r >= 4;
      EXPECT_EQ(s.char_at(r, c), shade ? kShadeChar : '.') << r << "," << c;
      EXPECT_EQ(s.attr_at(r, c), shade ? kShadow : 0x07) << r << "," << c;
    }
  }
  EXPECT_EQ(s.text_at(25, 13, 3), "...");
  // Under the box the shadow starts two columns in, at 14 + 2 = 16, and runs to the right edge at
  // 58, which makes 43 cells.
  EXPECT_EQ(s.text_at(25, 16, 43), std::string(43, '\xB0'));
  EXPECT_EQ(s.attr_at(25, 16), kShadow);
}

TEST(ExplodingBox, SmallestBoxTakesTwoStepsTheSecondTheFinishedBox) {
  SupportMachine s;
  StepCamera camera(s);
  s.run([&] {
    exploding_box(s.m, s.data, ExplodingBox{.top = 5, .left = 10, .bottom = 9, .right = 30, .frame_style = 2,
                                            .frame_attribute = kFrame, .fill_attribute = kFill, .sound = 1});
  });
  // The step count follows the height: half of 9 - 5 is 2 here, and half of 24 - 3, rounded down,
  // is the popup's 10.
  EXPECT_EQ(camera.frames, (std::vector<Frame>{{6, 20, 7, 21}, {5, 10, 9, 30}}));
  EXPECT_EQ(s.divisors(), (std::vector<std::uint32_t>{795, 636}));  // 1500 Hz, then 1500 + 375 Hz
}

TEST(ExplodingBox, NoTextLinesDrawsABlankInside) {
  SupportMachine s;
  s.fill_screen('.', 0x07);
  const auto lines = form_lines();
  auto box = popup_box(lines);
  // The lines are still passed in; the last text row of 0 alone must keep them off the screen.
  box.last_text_row = 0;
  s.run([&] { exploding_box(s.m, s.data, box); });
  for (int r = 4; r <= 23; ++r) EXPECT_EQ(s.text_at(r, 15, 43), std::string(43, ' ')) << r;
  EXPECT_EQ(s.attr_at(12, 20), kFill);
}

TEST(ExplodingBox, TitleAndShadowOnlyWhenAskedForAndTheTitleFits) {
  struct Case {
    const char* what;
    std::string_view title;
    std::int16_t title_attribute, shadow_character, shadow_attribute;
    bool title_shown, shadow_shown;
  };
  // A box 20 columns wide leaves room for a bracketed title of 18 characters.
  for (const Case& c : {Case{"fits exactly", "fourteen chars", 0x1C, 176, 3, true, true},
                        Case{"one too long", "fifteen chars..", 0x1C, 176, 3, false, true},
                        Case{"empty title", "", 0x1C, 176, 3, false, true},
                        Case{"title attribute 0", "T", 0, 176, 3, false, true},
                        Case{"shadow character 0", "T", 0x1C, 0, 3, true, false},
                        Case{"shadow attribute 0", "T", 0x1C, 176, 0, true, false}}) {
    // A fresh machine for each case, so a title or shadow left by the previous one cannot satisfy
    // a check.
    SupportMachine s;
    s.fill_screen('.', 0x07);
    s.run([&] {
      exploding_box(s.m, s.data,
                    ExplodingBox{.top = 5, .left = 10, .bottom = 12, .right = 30, .frame_style = 1,
                                 .frame_attribute = kFrame, .fill_attribute = kFill,
                                 .shadow_character = c.shadow_character, .shadow_attribute = c.shadow_attribute,
                                 .title = c.title, .title_attribute = c.title_attribute});
    });
    EXPECT_EQ(s.char_at(5, 12) == '[', c.title_shown) << c.what;
    // Without a title the cell must hold the single frame's horizontal line.
    EXPECT_EQ(s.char_at(5, 12), c.title_shown ? '[' : 0xC4) << c.what;
    EXPECT_EQ(s.char_at(13, 31), c.shadow_shown ? 176 : '.') << c.what;
    // The first shadow cell under the box, two columns in from the left edge at 10.
    EXPECT_EQ(s.char_at(13, 12), c.shadow_shown ? 176 : '.') << c.what;
  }
}

TEST(ExplodingBox, SilentBoxProgramsNoToneAndStillSwitchesTheSpeakerOff) {
  SupportMachine s;
  // Sets both speaker gate bits beforehand; from a silent start the last check would pass even if
  // the box never touched the speaker.
  s.m.pit().write_system_control(0x03, 0);
  s.run([&] {
    exploding_box(s.m, s.data, ExplodingBox{.top = 5, .left = 10, .bottom = 12, .right = 30, .frame_style = 1,
                                            .frame_attribute = kFrame, .fill_attribute = kFill, .sound = 0});
  });
  EXPECT_TRUE(s.divisors().empty());
  EXPECT_FALSE(s.m.pit().speaker_sounding());
}

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  struct Case {
    long numerator, denominator, want;
  };
  // Exact halves go to the even side: 25 / 2 = 12.5 gives 12, 27 / 2 = 13.5 gives 14, and 1500 /
  // 24 = 62.5 gives 62. Others go to the nearest, so 7.49 gives 7 and -7.51 gives -8.
  for (const Case c : {Case{25, 2, 12}, Case{27, 2, 14}, Case{36, 1, 36}, Case{5, 2, 2}, Case{-1, 2, 0},
                       Case{-3, 2, -2}, Case{749, 100, 7}, Case{751, 100, 8}, Case{-751, 100, -8},
                       Case{1500, 14, 107}, Case{1500, 24, 62}}) {
    EXPECT_EQ(round_half_even(c.numerator, c.denominator), c.want) << c.numerator << " / " << c.denominator;
  }
}

}  // namespace
}  // namespace quillbox::support
