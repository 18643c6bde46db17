// The form on a booted station: QX resident under COMMAND, popped up with the hot key, driven by
// keys, and judged by the screen and by the record a send leaves in the shared directory.
#include <gtest/gtest.h>

#include <functional>

#include "startup/message_station.h"

namespace quillbox::testing {
namespace {

// Each test boots a station on a fresh shared directory, sends keys to the form and judges the
// result from the screen's cells or from the lines of BOB.MSG, through bobs_record() and
// record_line_starting(). The fields form a ring that Enter and Down follow forwards and Up
// backwards, so many key strings are just the way to Send message to. A send needs the recipient
// confirmed with Enter and then F10. attribute() builds the colour byte to compare with,
// background in the high four bits: yellow 14 on blue 1 is 30.
constexpr std::uint8_t attribute(int fg, int bg) { return static_cast<std::uint8_t>(bg * 16 + fg); }
// The top bit of a text attribute, which is also the top bit of any background from 8 to 15 given
// to attribute().
constexpr std::uint8_t kBlinking = 0x80;

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

std::vector<std::string> bobs_record(MessageStation& st) {
  const auto bytes = st.shared_file("BOB.MSG");
  // No file gives no lines, so a send that did not happen shows up as a failed comparison in the
  // caller.
  if (!bytes) return {};
  return file_lines(*bytes);
}

std::string record_line_starting(const std::vector<std::string>& lines, const std::string& start) {
  for (const auto& line : lines)
    if (line.rfind(start, 0) == 0) return line;
  // Matches none of the expected lines, so the comparison fails and its message tells which line
  // was missing.
  return "(no line starting '" + start + "')";
}

TEST(FormStation, HotKeyDrawsTheFormWithDateTimeAndColours) {
  TempDirectory shared;
  MessageStation st(shared.path);
  st.pop_up();
  EXPECT_EQ(st.text(3, 14, 1), "\xC9");
  EXPECT_EQ(st.text(3, 16, 12), "[ Quillbox ]");
  EXPECT_EQ(st.text(4, 16, 5), "Date:");
  EXPECT_EQ(st.text(4, 41, 5), "Time:");
  // Date and time come from the clock start in StationSetup, 22 December 2026 at 09:41:07.
  EXPECT_EQ(st.text(4, 22, 10), "12-22-2026");
  EXPECT_EQ(st.text(4, 47, 5), "09:41");
  EXPECT_EQ(st.text(7, 16, 5), "  Of:");
  EXPECT_EQ(st.text(9, 16, 39), "Phone #:                 URGENT (Y/N)?:");
  EXPECT_EQ(st.text(15, 16, 41), "Returned Call [ ]  Came By to See You [ ]");
  EXPECT_EQ(st.text(19, 16, 41), std::string(41, '\xC4'));
  EXPECT_EQ(st.text(21, 16, 16), "Send message to:");
  EXPECT_EQ(st.text(20, 44, 13), "F1= Read Mine");
  EXPECT_EQ(st.text(21, 44, 13), "F5=Erase Mine");
  EXPECT_EQ(st.text(22, 44, 13), "F6=Print Mine");
  EXPECT_EQ(st.text(23, 16, 41), "Esc to QUIT           F10 to SEND MESSAGE");
  EXPECT_EQ(st.text(6, 22, 2), "\xFE ");

  EXPECT_EQ(st.attribute(3, 14), attribute(0, 1));    // frame
  EXPECT_EQ(st.attribute(6, 16), attribute(15, 1));   // fill
  EXPECT_EQ(st.attribute(3, 18), attribute(12, 1));   // title
  EXPECT_EQ(st.attribute(20, 44), attribute(12, 1));  // labels
  EXPECT_EQ(st.attribute(4, 22), attribute(14, 1));   // date
  EXPECT_EQ(st.attribute(6, 22), attribute(12, 1) | kBlinking);  // cursor mark
  EXPECT_EQ(st.text(4, 59, 2), "\xB0\xB0");            // shadow
  EXPECT_EQ(st.attribute(4, 59), attribute(1, 0));
}

TEST(FormStation, BlinkingFrameWithABackgroundAboveSeven) {
  TempDirectory shared;
  StationSetup setup;
  setup.main_background = 9;
  MessageStation st(shared.path, setup);
  st.pop_up();
  // 9 * 16 + 0 = 144, or 90h: the background's top bit lands on the blink bit, which leaves a
  // blinking black frame on blue.
  EXPECT_EQ(st.attribute(3, 14), 144);
}

TEST(FormStation, EscAtOncePutsThePromptBackAndTheNextFormIsFresh) {
  TempDirectory shared;
  MessageStation st(shared.path);
  const auto cursor = st.harness().cursor();
  st.pop_up();
  st.type("Someone");
  st.press("esc");
  EXPECT_EQ(st.harness().screen(), st.prompt_screen());
  EXPECT_EQ(st.harness().cursor().row, cursor.row);
  EXPECT_EQ(st.harness().cursor().column, cursor.column);

  // The PC's clock ticks about 18.2 times a second, so 1092 ticks are one minute. Starting at 7
  // seconds past leaves room for the ticks spent on booting.
  st.ticks(1092 * 2);  // two minutes on
  st.pop_up();
  EXPECT_EQ(st.text(4, 47, 5), "09:43");
  EXPECT_EQ(st.text(6, 22, 10), "\xFE" + blanks(9));
  EXPECT_FALSE(st.shared_file("BOB.MSG"));
}

// Key sequences over the field ring, each from a fresh pop-up up to a send to BOB; judged by
// the record that arrives.
TEST(FormStation, KeySequencesOverTheFieldRing) {
  struct Case {
    const char* what;
    std::function<void(MessageStation&)> keys;
    std::string line_start;
    std::string expected;
  };
  const std::string full(34, 'a');
  const Case cases[] = {
      {"typed text dropped on Up",
       [](MessageStation& st) {
         // Up without Enter gives up the typed name and wraps from the first field round to Send
         // message to.
         st.type("Smith");
         st.press("up");
         st.type("BOB\n");
       },
       "\xBA    From:", "\xBA    From: " + blanks(36) + "\xBA"},
      {"35 characters in From keep 34",
       [&](MessageStation& st) {
         st.type(full + "a\n");
         // Enter has moved on to Of, so two Ups lead back over From to Send message to; the
         // confirmed name stays.
         st.press("up");
         st.press("up");
         st.type("BOB\n");
       },
       "\xBA    From:", "\xBA    From: " + full + blanks(2) + "\xBA"},
      {"a comma is stored as 0BFh",
       [](MessageStation& st) {
         st.type("Smith, J\n");
         st.press("up");
         st.press("up");
         st.type("BOB\n");
       },
       "\xBA    From:", "\xBA    From: Smith\xBF J" + blanks(28) + "\xBA"},
      {"URGENT ignores digits and blanks, y answers Y",
       [](MessageStation& st) {
         // Three Enters reach URGENT. The y moves on to the first box by itself, so six Downs pass
         // the six boxes.
         st.type("\n\n\n7 y");
         for (int i = 0; i < 6; ++i) st.press("down");
         st.type("BOB\n");
       },
       "\xBA                >>>", "\xBA                >>> URGENT <<<                \xBA"},
      {"phone digits lay themselves out",
       [](MessageStation& st) {
         // Ten digits fill the number and the last three, 890, are dropped. The four Ups then lead
         // from URGENT over Phone, Of and From.
         st.type("\n\n5551234567890\n");
         st.press("up");
         st.press("up");
         st.press("up");
         st.press("up");
         st.type("BOB\n");
       },
       "\xBA Phone #:", "\xBA Phone #: (555) 123-4567" + blanks(22) + "\xBA"},
      {"phone separators after Backspace come from the length alone",
       [](MessageStation& st) {
         // After 123 the field holds "(123) ", the separator having come at length 4. Two
         // Backspaces take off the blank and the parenthesis, and 45678 then runs on to
         // "(12345678", whose length of 9 brings the dash, just as it does after "(555) 123".
         st.type("\n\n123\b\b45678\n");
         for (int i = 0; i < 4; ++i) st.press("up");
         st.type("BOB\n");
       },
       "\xBA Phone #:", "\xBA Phone #: (12345678-" + blanks(26) + "\xBA"},
      {"the opening parenthesis cannot be removed",
       [](MessageStation& st) {
         st.type("\n\n12\b\b\b\b\n");
         for (int i = 0; i < 4; ++i) st.press("up");
         st.type("BOB\n");
       },
       "\xBA Phone #:", "\xBA Phone #: (" + blanks(35) + "\xBA"},
  };
  for (const auto& c : cases) {
    // A new directory and station for each case, so that BOB.MSG holds that case's record alone.
    TempDirectory shared;
    MessageStation st(shared.path);
    st.pop_up();
    c.keys(st);
    st.press("f10");
    const auto lines = bobs_record(st);
    EXPECT_EQ(record_line_starting(lines, c.line_start), c.expected) << c.what;
  }
}

// Any key toggles a box, F10 included; Enter leaves it as it is.
TEST(FormStation, CheckBoxesGiveTheirLinesInOrder) {
  TempDirectory shared;
  MessageStation st(shared.path);
  st.pop_up();
  st.type("\n\n\n\n");
  st.press("f10");
  // The first Enter leaves box one, ticked by F10. The two letters tick box two and clear it
  // again, and the second Enter goes on to box three.
  st.type("\naa\n");
  st.press("space");
  st.type("\n\n");
  st.press("down");
  st.type("x");
  st.press("down");
  st.type("BOB\n");
  st.press("f10");
  const auto lines = bobs_record(st);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[8], "\xBA             Telephoned" + blanks(23) + "\xBA");
  EXPECT_EQ(lines[9], "\xBA             Please call..." + blanks(19) + "\xBA");
  EXPECT_EQ(lines[10], "\xBA             Wants to see you" + blanks(17) + "\xBA");
}

TEST(FormStation, UrgentEnterAnswersNAndTheBoxShowsTheBlinkingMark) {
  TempDirectory shared;
  MessageStation st(shared.path);
  st.pop_up();
  st.type("\n\n\n");
  EXPECT_EQ(st.text(9, 56, 1), "\xFE");
  st.type("\n");
  EXPECT_EQ(st.text(9, 56, 1), "N");
  EXPECT_EQ(st.attribute(9, 56), attribute(14, 1));
  EXPECT_EQ(st.text(13, 31, 1), "X");  // focus on Telephoned, not ticked
  EXPECT_EQ(st.attribute(13, 31), attribute(12, 1) | kBlinking);
  st.press("down");  // repaint: the box shows its real state, yellow on green
  EXPECT_EQ(st.text(13, 31, 1), " ");
  EXPECT_EQ(st.attribute(13, 31), attribute(14, 2));
  EXPECT_EQ(st.text(9, 56, 1), "N");
  EXPECT_EQ(st.attribute(6, 22), attribute(14, 2));
}

TEST(FormStation, DownGoesToFromWithARepaintOnlyFromTheEditor) {
  TempDirectory shared;
  MessageStation st(shared.path);
  st.pop_up();
  st.type("Al\n\n\nn\n\n\n\n\n\nBOB\n");  // in the send-key wait
  st.press("down");
  EXPECT_EQ(st.text(6, 22, 2), "\xFE ");
  EXPECT_EQ(st.attribute(7, 22), attribute(14, 1)) << "no repaint";
  st.press("up");  // Send message to, emptied
  EXPECT_EQ(st.text(21, 33, 10), "\xFE" + blanks(9));
  // The Up put the focus in an editor, so this Down takes the other path from the one above, out
  // of the send-key wait.
  st.press("down");  // from the editor: repainted
  EXPECT_EQ(st.attribute(7, 22), attribute(14, 2));
  EXPECT_EQ(st.text(21, 33, 8), blanks(8));
  EXPECT_EQ(st.attribute(21, 33), attribute(14, 2));
  EXPECT_EQ(st.text(6, 22, 2), "\xFE ");  // From's editor starts afresh after the repaint
}

TEST(FormStation, F10OnlyInTheSendKeyWait) {
  TempDirectory shared;
  MessageStation st(shared.path);
  st.pop_up();
  st.press("f10");  // From: ignored (and the labels go)
  EXPECT_EQ(st.text(20, 44, 13), blanks(13));
  st.press("up");
  st.type("BOB");
  st.press("f10");  // not confirmed yet
  EXPECT_FALSE(st.shared_file("BOB.MSG"));
  // Enter confirms the name and starts the send-key wait, where the same F10 now sends.
  st.type("\n");
  st.press("f10");
  EXPECT_TRUE(st.shared_file("BOB.MSG"));
}

}  // namespace
}  // namespace quillbox::testing
