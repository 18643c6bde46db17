// The machinery that compares QX.EXE in DOSBox with the virtual station, on its own: the account of
// differing screens, the key names for xdotool, the minute arithmetic for DOSBox's clock, and the
// virtual side's copies of the screen.
#include <gtest/gtest.h>

#include <stdexcept>

#include "realpc/comparison/scenario_pc.h"

namespace quillbox::realpc_test {
namespace {

// Each cell is two bytes, character then attribute. The cursor fields keep their defaults, which
// the reports below show as row 1 column 1.
TextScreen blank_screen() {
  TextScreen s;
  for (std::size_t i = 0; i < kPageBytes; i += 2) s.cells.insert(s.cells.end(), {' ', 0x07});
  return s;
}

// Row and column count from 0 and are not checked, so both must lie on the page. With 80 columns,
// row 2 column 9 is byte 2 * (2 * 80 + 9) = 338 and its attribute is byte 339.
void put(TextScreen& s, int row, int column, std::uint8_t character, std::uint8_t attribute) {
  s.cells[static_cast<std::size_t>(2 * (row * kColumns + column))] = character;
  s.cells[static_cast<std::size_t>(2 * (row * kColumns + column) + 1)] = attribute;
}

TEST(ScreenDifference, NamesTheFirstDifferingCellsTheCursorAndTheRowsOfBothSides) {
  const TextScreen plain = blank_screen();
  EXPECT_EQ(screen_difference("DOSBox", plain, "virtual", plain), "");

  TextScreen other = plain;
  put(other, 2, 9, 0xC9, 0x1F);  // a frame corner, white on blue, at row 3 column 10
  // The report counts rows and columns from 1, shows code page 437 as UTF-8 and drops a row's
  // trailing blanks, so the blank side is ||.
  EXPECT_EQ(screen_difference("DOSBox", plain, "virtual", other),
            "1 cell differs:\n"
            "  row 3 column 10: DOSBox ' ' 20h on 07h, virtual '╔' C9h on 1Fh\n"
            "  row 3\n    DOSBox: ||\n    virtual: |         ╔|\n");

  // Only the attribute of the last cell changes: two spaces look alike as text but must still
  // count as a difference.
  TextScreen colour_only = plain;
  put(colour_only, 24, 79, ' ', 0x70);
  EXPECT_NE(screen_difference("a", plain, "b", colour_only).find("row 25 column 80: a ' ' 20h on 07h, b ' ' 20h on 70h"),
            std::string::npos);

  // A moved cursor alone makes the screens differ, so the report is not empty even at 0 cells.
  TextScreen moved = plain;
  moved.cursor_row = 21;
  moved.cursor_column = 4;
  EXPECT_EQ(screen_difference("a", plain, "b", moved), "0 cells differ\n  cursor: a row 1 column 1, b row 22 column 5\n");

  // Columns 0 to 19 differ, reported as 1 to 20. The list stops after eight, so column 8 is in it
  // and column 9 must not be.
  TextScreen many = plain;
  for (int column = 0; column < 20; ++column) put(many, 5, column, 'x', 0x07);
  const std::string report = screen_difference("a", plain, "b", many);
  EXPECT_EQ(report.rfind("20 cells differ, the first 8:\n", 0), 0u) << report;
  EXPECT_NE(report.find("column 8:"), std::string::npos);
  EXPECT_EQ(report.find("column 9:"), std::string::npos) << report;
}

TEST(ScreenDifference, ReadsSnapFilesOfTheirOneSizeOnly) {
  std::string bytes(kPageBytes, '\x07');
  // After the cells come the cursor's column, 04h, and then its row, 15h = 21.
  bytes += "\x04\x15";
  const auto screen = text_screen_from_bytes(bytes);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->cursor_column, 4);
  EXPECT_EQ(screen->cursor_row, 21);
  EXPECT_FALSE(text_screen_from_bytes(bytes.substr(1)));
  EXPECT_FALSE(text_screen_from_bytes(bytes + "x"));
}

TEST(FileDifference, NamesTheFirstDifferingLineOfEachSide) {
  const std::string record = "\r\n\xC9\xCD\xBB\r\n\xBA Time: 09:30 \xBA\r\n\xC8\xCD\xBC\r\n\x1A";
  EXPECT_EQ(file_difference("DOSBox", record, "virtual", record), "");
  std::string later = record;
  later.replace(later.find("09:30"), 5, "09:31");
  EXPECT_EQ(file_difference("DOSBox", record, "virtual", later),
            "DOSBox 30 bytes, virtual 30 bytes; line 3 differs:\n  DOSBox: |║ Time: 09:30 ║|\n  virtual: |║ Time: 09:31 ║|\n");
  EXPECT_EQ(file_difference("a", record, "b", record.substr(0, 4)), "a 30 bytes, b 4 bytes; line 2 differs:\n  a: |╔═╗|\n  b: |╔═|\n");
}

TEST(XdotoolChord, NamesEveryKeyOfAChordAndRefusesUnknownOnes) {
  const std::pair<const char*, const char*> cases[] = {
      {"alt+q", "alt+q"},   {"enter", "Return"},        {"esc", "Escape"},
      {"f10", "F10"},       {"alt+f12", "alt+F12"},     {"pgdn", "Next"},
      {"space", "space"},   {"lshift+rshift+f1", "Shift_L+Shift_R+F1"}, {"ctrl+7", "ctrl+7"}};
  for (const auto& [chord, names] : cases) EXPECT_EQ(xdotool_chord(chord), names) << chord;
  // The long number needs the length check to come before std::stoi, which would throw
  // std::out_of_range instead of the invalid_argument wanted here.
  for (const char* bad : {"f13", "f0", "alt+", "", "kp5", "fx", "f0123456789012"}) EXPECT_THROW(xdotool_chord(bad), std::invalid_argument) << bad;
}

TEST(NextMinute, CarriesIntoHoursDaysMonthsAndYears) {
  using platform::ClockStart;
  // Seconds are dropped, so 09:30:52 gives 09:31:00. 1992 is a leap year and 1991 is not, so 28
  // February leads to the 29th in one and to 1 March in the other.
  const std::pair<ClockStart, ClockStart> cases[] = {
      {{1991, 3, 15, 9, 30, 52}, {1991, 3, 15, 9, 31, 0}},
      {{1991, 3, 15, 9, 59, 51}, {1991, 3, 15, 10, 0, 0}},
      {{1992, 2, 28, 23, 59, 59}, {1992, 2, 29, 0, 0, 0}},
      {{1991, 2, 28, 23, 59, 59}, {1991, 3, 1, 0, 0, 0}},
      {{2026, 12, 31, 23, 59, 55}, {2027, 1, 1, 0, 0, 0}},
  };
  for (const auto& [from, to] : cases) {
    const ClockStart next = next_minute(from);
    EXPECT_EQ(std::vector<int>({next.year, next.month, next.day, next.hour, next.minute, next.second}),
              std::vector<int>({to.year, to.month, to.day, to.hour, to.minute, to.second}))
        << from.year << "-" << from.month << "-" << from.day << " " << from.hour << ":" << from.minute;
  }
}

TEST(MirrorStation, SnapCopiesTheScreenWhenItRunsAndPopUpsAreCopiedAfterSettling) {
  testing::TempDirectory shared;
  MirrorStation pc({}, shared.path, {1991, 3, 15, 9, 30, 0});
  pc.command("CLS");
  pc.command("ECHO hello");
  // SNAP T is itself typed at the prompt, so its command line is in the copy on row 3. It prints
  // nothing before copying, which leaves the cursor at the start of row 4.
  pc.snap_at_prompt(true);
  pc.command("CLS");
  // Lets the shell finish CLS and show its prompt, so the copy finds the cursor at column 4, just
  // after the prompt's four characters.
  pc.settle();
  pc.snap_screen();
  ASSERT_EQ(pc.snapshots().size(), 2u);
  const TextScreen& at_prompt = pc.snapshots()[0];
  EXPECT_EQ(at_prompt.line(0), "C:\\>ECHO hello");
  EXPECT_EQ(at_prompt.line(1), "hello");
  EXPECT_EQ(at_prompt.line(3), "C:\\>SNAP T");
  EXPECT_EQ(at_prompt.line(4), "");
  EXPECT_EQ(at_prompt.cursor_row, 4);
  EXPECT_EQ(at_prompt.cursor_column, 0);
  EXPECT_EQ(pc.snapshots()[1].line(0), "C:\\>");
  EXPECT_EQ(pc.snapshots()[1].cursor_column, 4);
}

}  // namespace
}  // namespace quillbox::realpc_test
