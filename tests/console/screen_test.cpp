// Screen services over the BIOS: the 24-row text window and its scrolling, wrapping, numbers,
// tabs, cursor positions, colours, clearing, the cursor's shape and the printer line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "console_machine.h"
#include "platform/bios/services.h"
#include "platform/assembly/harness.h"

namespace quillbox::console::testing {
namespace {

// Each test gets a machine of its own, but several run calls within one test share its memory and
// screen, so those that need a known console state call initialise again.
struct ScreenTest : ::testing::Test, BiosConsole {};

TEST_F(ScreenTest, WrapPastColumn80OnRow24ScrollsRows1To24InCurrentColours) {
  run([&] {
    console.initialise();
    console.place_cursor(1, 1);
    console.print("TOP", true);
    console.print("SECOND");
    console.place_cursor(25, 1);
    console.print("STATUS");
    console.set_colours(14, 1);
    console.place_cursor(24, 75);
    console.print("ABCD------");  // the run of one character is split at column 80 too
  });
  EXPECT_EQ(text_at(1, 1, 6), "SECOND");
  EXPECT_EQ(text_at(23, 75, 6), "ABCD--");
  EXPECT_EQ(text_at(24, 1, 5), "---- ");
  EXPECT_EQ(attr_at(24, 1), 0x1E);
  EXPECT_EQ(attr_at(24, 40), 0x1E);  // the row scrolled in takes the current colours
  EXPECT_EQ(text_at(25, 1, 6), "STATUS");
  EXPECT_EQ(attr_at(25, 1), 0x07);
  EXPECT_EQ(console.cursor_row(), 24);
  EXPECT_EQ(console.cursor_column(), 5);
  // The BIOS cursor follows the console's.
  EXPECT_EQ(m.memory().read16(0x40, 0x50), 0x1704);
}

TEST_F(ScreenTest, LineEnds) {
  struct Case {
    int row, column;
    std::string text;
    int want_row, want_column;
  } cases[] = {
      {1, 1, "hello", 2, 1},
      {3, 1, std::string(80, 'x'), 4, 1},   // a full line and its line end make one advance
      {5, 78, "", 6, 1},
      {25, 10, "last", 25, 1},               // row 25 is outside the window: no scroll
  };
  // The cases share one machine and its screen, so only the cursor is compared and not what
  // earlier cases printed.
  for (const Case& c : cases) {
    run([&] {
      console.initialise();
      console.place_cursor(c.row, c.column);
      console.print(c.text, true);
    });
    EXPECT_EQ(console.cursor_row(), c.want_row) << c.text;
    EXPECT_EQ(console.cursor_column(), c.want_column) << c.text;
  }
}

// Text is placed on rows 2, 24 and 25 so that one line end shows all of the scroll: row 2 moves to
// 1, row 24 to 23, a blank row comes in and row 25 is untouched.
TEST_F(ScreenTest, LineEndOnRow24ScrollsAndRow25StaysPut) {
  run([&] {
    console.initialise();
    console.place_cursor(2, 1);
    console.print("moves up");
    console.place_cursor(25, 1);
    console.print("fixed");
    console.place_cursor(24, 1);
    console.print("bottom", true);
  });
  EXPECT_EQ(text_at(1, 1, 8), "moves up");
  EXPECT_EQ(text_at(23, 1, 6), "bottom");
  EXPECT_EQ(text_at(24, 1, 6), "      ");
  EXPECT_EQ(text_at(25, 1, 5), "fixed");
  EXPECT_EQ(console.cursor_row(), 24);
}

TEST_F(ScreenTest, NumbersHaveSignPlaceAndTrailingBlank) {
  run([&] {
    console.initialise();
    console.place_cursor(1, 1);
    console.print_number(5);
    console.print_number(-12);
    console.print_number(0);
  });
  // The three numbers take 3, 4 and 3 cells: a blank stands in the sign's place for 5 and 0, the
  // minus fills it for -12, and one blank follows each number.
  EXPECT_EQ(text_at(1, 1, 10), " 5 -12  0 ");
}

// After "ab" the cursor is in column 3, so the tab to 10 prints seven blanks. After "c" it is in
// column 11, already past 5, so the second tab moves to row 2 and prints four blanks there before
// the "d".
TEST_F(ScreenTest, TabToColumnFillsWithBlanksOrStartsANewLineWhenPast) {
  run([&] {
    console.initialise();
    console.set_colours(0, 7);
    console.place_cursor(1, 1);
    console.print("ab");
    console.tab_to_column(10);
    console.print("c");
    console.tab_to_column(5);
    console.print("d");
  });
  EXPECT_EQ(text_at(1, 1, 11), "ab       c ");
  EXPECT_EQ(attr_at(1, 5), 0x70);  // the blanks are printed in the current colours
  EXPECT_EQ(text_at(2, 1, 6), "    d ");
  EXPECT_EQ(console.cursor_row(), 2);
  EXPECT_EQ(console.cursor_column(), 6);
}

// Between two console calls another program may move the BIOS cursor or select another page:
// the next print or tab still starts at the console's cursor, on the page active then.
TEST_F(ScreenTest, PrintAndTabStartAtTheConsolesCursorOnTheActivePageWhateverMovedTheBiosOnes) {
  constexpr std::uint16_t kPage1 = 0x1000;
  const auto page1_text = [&](int row, int column, int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
      s += static_cast<char>(m.memory().read8(0xB800, static_cast<std::uint16_t>(kPage1 + offset(row, column + i))));
    return s;
  };
  const auto bios_video = [&](std::uint16_t ax, std::uint16_t bx, std::uint16_t dx) {
    platform::Regs r;
    r.ax = ax, r.bx = bx, r.dx = dx;
    m.int_(0x10, r);
  };
  run([&] {
    console.initialise();
    m.memory().fill(0xB800, 0, 0x2000, '.');
    console.place_cursor(5, 10);
    console.print("ab");
    bios_video(0x0200, 0x0000, 0x0000);  // page 0's cursor to the top left
    console.print("c");
    bios_video(0x0501, 0, 0);            // page 1 becomes the active page
    console.print("d");
    bios_video(0x0200, 0x0100, 0x1800);  // page 1's cursor to row 25
    console.tab_to_column(20);
    console.print("e");
  });
  EXPECT_EQ(text_at(5, 9, 5), ".abc.");
  EXPECT_EQ(page1_text(5, 12, 10), ".d      e.");
  EXPECT_EQ(page1_text(25, 1, 2), "..");
  EXPECT_EQ(m.memory().read16(0x40, 0x52), 0x0414);  // page 1's BIOS cursor after the "e"
  EXPECT_EQ(m.memory().read16(0x40, 0x50), 0x040C);  // page 0's stays after the "c"
}

TEST_F(ScreenTest, BadCursorPositionsAndTabsAreFailuresThatMoveNothing) {
  struct Case {
    int row, column;
  } bad[] = {{0, 1}, {1, 0}, {26, 1}, {1, 81}, {-5, 3}, {25, 0}};
  // Starting from 3,4 lets the checks tell a refused move from one that was half done: {25, 0} has
  // a good row and {1, 81} too, yet the row must not change.
  for (const Case& c : bad) {
    run([&] {
      console.initialise();
      console.place_cursor(3, 4);
      EXPECT_THROW(console.place_cursor(c.row, c.column), Failure) << c.row << "," << c.column;
      EXPECT_EQ(console.cursor_row(), 3);
      EXPECT_EQ(console.cursor_column(), 4);
    });
  }
  run([&] {
    console.initialise();
    console.place_cursor(3, 4);
    EXPECT_THROW(console.tab_to_column(81), Failure);
    EXPECT_THROW(console.tab_to_column(0), Failure);
    console.place_cursor(Console::kLeave, 9);  // a value left out stays
    EXPECT_EQ(console.cursor_row(), 3);
    EXPECT_EQ(console.cursor_column(), 9);
  });
}

// Foreground 20 on background 1 becomes 4 and 9, so the attribute is 9 * 16 + 4 = 94h. Background
// 9 with foreground 2 gives 92h for attribute(), but printing drops the added 8 because the
// foreground does not blink, hence 12h. The two columns differ in that row alone.
TEST_F(ScreenTest, ColourRuleForScreenWritersAndForPrintedText) {
  struct Case {
    int fg, bg;
    std::uint8_t attribute, printed;
  } cases[] = {
      {7, 0, 0x07, 0x07},
      {15, 1, 0x1F, 0x1F},
      {20, 1, 0x94, 0x94},  // blinking: 16 leaves the foreground, 8 joins the background
      {2, 9, 0x92, 0x12},   // background 9 prints as 1
      {31, 7, 0xFF, 0xFF},
  };
  for (const Case& c : cases) {
    run([&] {
      console.initialise();
      console.set_colours(c.fg, c.bg);
      EXPECT_EQ(console.attribute(), c.attribute) << c.fg << "," << c.bg;
      console.place_cursor(1, 1);
      console.print("x");
    });
    EXPECT_EQ(attr_at(1, 1), c.printed) << c.fg << "," << c.bg;
  }
  run([&] {
    console.initialise();
    // The values just past the limits are refused; 31 passes as a foreground in the table above.
    EXPECT_THROW(console.set_colours(32, 0), Failure);
    EXPECT_THROW(console.set_colours(1, 16), Failure);
    console.set_colours(4, 2);
    console.set_colours(Console::kLeave, 3);
    // The foreground 4 is kept from the call before and the background becomes 3, giving 34h.
    EXPECT_EQ(console.attribute(), 0x34);
  });
}

TEST_F(ScreenTest, ClearScreenBlanksInCurrentBackgroundAndHomesCursor) {
  run([&] {
    console.initialise();
    console.place_cursor(10, 10);
    console.print("junk");
    console.set_colours(7, 4);
    console.clear_screen();
  });
  EXPECT_EQ(text_at(10, 10, 4), "    ");
  // Background 4 with foreground 7 is 47h. The corner at row 25, column 80 has it too, so clearing
  // covers the row that scrolling leaves alone.
  EXPECT_EQ(attr_at(10, 10), 0x47);
  EXPECT_EQ(attr_at(25, 80), 0x47);
  EXPECT_EQ(console.cursor_row(), 1);
  EXPECT_EQ(console.cursor_column(), 1);
}

TEST_F(ScreenTest, HideAndShowCursorKeepTheShape) {
  std::uint8_t start_before = 0, start_hidden = 0, start_shown = 0;
  run([&] {
    console.initialise();
    start_before = m.memory().read8(0x40, 0x61);
    console.hide_cursor();
    console.hide_cursor();  // twice must not lose the shape to show again
    start_hidden = m.memory().read8(0x40, 0x61);
    console.show_cursor();
    start_shown = m.memory().read8(0x40, 0x61);
  });
  // Bit 20h in the cursor's start line is what hides it.
  EXPECT_TRUE(start_hidden & 0x20);
  EXPECT_EQ(start_shown, start_before);
  // Without this check, a cursor already hidden at the start would satisfy the comparison above.
  EXPECT_FALSE(start_shown & 0x20);
}

TEST_F(ScreenTest, PollKeyNeverWaitsAndTellsExtendedKeys) {
  using platform::bios::key_buffer::store;
  auto& mem = m.memory();
  // Each stored word has the scan code in its high byte and the character in its low byte. The two
  // words ending in E0h differ only in the scan code: 48h makes the first an extended key, and
  // zero makes the second a plain character.
  store(mem, 0x1E61);  // a
  store(mem, 0x3B00);  // F1
  store(mem, 0x48E0);  // gray Up
  store(mem, 0x00E0);  // character E0h typed on the keypad
  store(mem, 0x1C0D);  // Enter
  std::vector<std::optional<Key>> got;
  run([&] {
    console.initialise();
    // Six polls for five stored keys, so the last one meets an empty buffer.
    for (int i = 0; i < 6; ++i) got.push_back(console.poll_key());
  });
  // An empty poll idles the machine once (so polling loops never spin the host) and then
  // returns with nothing as soon as time moves on.
  m.advance_ticks(1);
  // This stops the test before the indexing below if the sixth poll has not returned.
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0], Key::character('a'));
  EXPECT_EQ(got[1], Key::scan(kScanF1));
  EXPECT_EQ(got[2], Key::scan(kScanUp));
  EXPECT_EQ(got[3], Key::character(0xE0));
  EXPECT_EQ(got[4], Key::character(kEnter));
  EXPECT_FALSE(got[5].has_value());
}

// A console whose printer prints on a host file of its own.
struct PrinterTest : ::testing::Test, BiosConsole {
  PrinterTest() : BiosConsole(settings_with_paper()) {}
  ~PrinterTest() override { std::filesystem::remove(paper()); }
  static std::filesystem::path paper() {
    // The process id keeps test processes running at the same time from sharing one paper file.
    return std::filesystem::temp_directory_path() / ("qx-console-paper-" + std::to_string(::getpid()));
  }
  static MachineSettings settings_with_paper() {
    // A file left under the same name is removed before the machine is built, so its text cannot
    // be taken for this test's output.
    std::filesystem::remove(paper());
    MachineSettings s;
    s.printer_output = paper();
    return s;
  }
};

TEST_F(PrinterTest, PrinterLineEndsWithCrLfAndAPrinterNotReadyPrintsNothing) {
  run([&] {
    console.initialise();
    console.print_line_on_printer("HELLO");
  });
  EXPECT_EQ(platform::Harness(m).printed(), "HELLO\r\n");
  for (auto state : {platform::PrinterState::Offline, platform::PrinterState::OutOfPaper}) {
    m.printer().set_state(state);
    run([&] {
      console.initialise();
      EXPECT_THROW(console.print_line_on_printer("LOST"), Failure);
    });
    // The whole output is compared again, so even part of "LOST" or a lone line end would show.
    EXPECT_EQ(platform::Harness(m).printed(), "HELLO\r\n");
  }
}

}  // namespace
}  // namespace quillbox::console::testing
