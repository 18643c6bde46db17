// Records compared byte for byte with texts laid out by hand here, blank counts and all.
#include <gtest/gtest.h>

#include <string>

#include "delivery/message_files.h"
#include "delivery/message_record.h"

namespace quillbox::delivery {
namespace {

// Checks the text of a telephone message record and the names of the message files. The helpers
// build each expected line from code page 437 frame bytes and explicit blank counts, so a shifted
// column shows up as a byte difference. The record tests start from plain_note(), change only the
// fields they are about, and compare either the whole record_text() or single entries of
// record_lines(), which carry no line ends. The last two tests cover the mapping from recipient to
// file name and which names are accepted.
const std::string kCrLf = "\r\n";
// n must not be negative, as the cast would turn it into a huge length.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
std::string line(const std::string& text) { return text + kCrLf; }
// Two corners around 46 strokes make the frame 48 columns wide, so a framed line with its CR LF
// takes 50 bytes.
std::string top() { return line("\xC9" + std::string(46, '\xCD') + "\xBB"); }
std::string separator() { return line("\xC7" + std::string(46, '\xC4') + "\xB6"); }
std::string bottom() { return line("\xC8" + std::string(46, '\xCD') + "\xBC"); }

// A call that is not urgent and has no box ticked. Several tests count on these exact values in
// their expected lines, so a change here must be carried over to them.
RecordValues plain_note() {
  RecordValues v;
  v.date_text = "12-22-2026";
  v.time_text = "11:15";
  v.from = "John Smith";
  v.of = "ACME";
  v.phone = "(555) 123-4567";
  v.urgent = "N";
  v.box_marks = {" ", " ", " ", " ", " ", " "};
  v.sender = "ALICE";
  return v;
}

TEST(MessageRecord, NotUrgentWithNoBoxIsTenLinesOf452Bytes) {
  const std::string expected = line("") + top() +
                               line("\xBA    Date: 12-22-2026" + blanks(26) + "\xBA") +
                               line("\xBA    Time: 11:15" + blanks(31) + "\xBA") +
                               line("\xBA    From: John Smith" + blanks(26) + "\xBA") +
                               line("\xBA      Of: ACME" + blanks(32) + "\xBA") +
                               line("\xBA Phone #: (555) 123-4567" + blanks(22) + "\xBA") + separator() +
                               line("\xBA Message sent by: ALICE" + blanks(23) + "\xBA") + bottom();
  // One empty line and nine framed ones: 2 + 9 x 50 = 452. Checking the hand-made text first keeps
  // a miscounted blank in it from looking like a wrong record.
  ASSERT_EQ(expected.size(), 452u);
  EXPECT_EQ(record_text(plain_note()), expected);
  EXPECT_EQ(record_lines(plain_note()).size(), 10u);
}

// The banner with its separator and six box lines with theirs add nine lines to the ten of the
// plain note: 2 + 18 x 50 = 902 bytes.
TEST(MessageRecord, UrgentWithAllBoxesIsNineteenLinesOf902Bytes) {
  RecordValues v = plain_note();
  v.urgent = "Y";
  v.box_marks = {"X", "X", "X", "X", "X", "X"};
  const std::string box = "\xBA" + blanks(13);
  const std::string expected =
      line("") + top() + line("\xBA" + blanks(16) + ">>> URGENT <<<" + blanks(16) + "\xBA") + separator() +
      line("\xBA    Date: 12-22-2026" + blanks(26) + "\xBA") + line("\xBA    Time: 11:15" + blanks(31) + "\xBA") +
      line("\xBA    From: John Smith" + blanks(26) + "\xBA") + line("\xBA      Of: ACME" + blanks(32) + "\xBA") +
      line("\xBA Phone #: (555) 123-4567" + blanks(22) + "\xBA") + separator() +
      line(box + "Telephoned" + blanks(23) + "\xBA") + line(box + "Returned your call" + blanks(15) + "\xBA") +
      line(box + "Please call..." + blanks(19) + "\xBA") + line(box + "Will call again" + blanks(18) + "\xBA") +
      line(box + "Came by to see you" + blanks(15) + "\xBA") + line(box + "Wants to see you" + blanks(17) + "\xBA") +
      separator() + line("\xBA Message sent by: ALICE" + blanks(23) + "\xBA") + bottom();
  ASSERT_EQ(expected.size(), 902u);
  EXPECT_EQ(record_text(v), expected);
  EXPECT_EQ(record_lines(v).size(), 19u);
}

TEST(MessageRecord, OnlyTickedBoxesGiveLinesInTheirOrder) {
  RecordValues v = plain_note();
  v.urgent = "  ";  // never answered: no banner
  v.box_marks = {" ", "X", " ", " ", " ", "X"};
  const auto lines = record_lines(v);
  // The ten lines of the plain note, two ticked boxes and the separator that closes the box
  // section.
  ASSERT_EQ(lines.size(), 13u);
  // The date right after the empty line and the top border shows that no banner was written.
  EXPECT_EQ(lines[2], "\xBA    Date: 12-22-2026" + blanks(26) + "\xBA");
  EXPECT_EQ(lines[7], "\xC7" + std::string(46, '\xC4') + "\xB6");
  EXPECT_EQ(lines[8], "\xBA" + blanks(13) + "Returned your call" + blanks(15) + "\xBA");
  EXPECT_EQ(lines[9], "\xBA" + blanks(13) + "Wants to see you" + blanks(17) + "\xBA");
  EXPECT_EQ(lines[10], "\xC7" + std::string(46, '\xC4') + "\xB6");
}

TEST(MessageRecord, FieldValuesAtTheirLimitsAndResetValues) {
  struct Case {
    const char* what;
    std::string from;
    std::string phone;
    std::string from_line;
    std::string phone_line;
  };
  // Frame and label take 11 columns and the closing frame one, which leaves 36 for the value: 34
  // characters and 2 blanks here.
  const std::string full(34, 'W');
  const Case cases[] = {
      {"34-character From", full, "(", "\xBA    From: " + full + blanks(2) + "\xBA",
       "\xBA Phone #: (" + blanks(35) + "\xBA"},
      {"never confirmed", blanks(33), blanks(15), "\xBA    From: " + blanks(36) + "\xBA",
       "\xBA Phone #: " + blanks(36) + "\xBA"},
      {"comma kept as 0BFh", "Smith\xBF John", "(5", "\xBA    From: Smith\xBF John" + blanks(25) + "\xBA",
       "\xBA Phone #: (5" + blanks(34) + "\xBA"},
  };
  for (const auto& c : cases) {
    RecordValues v = plain_note();
    v.from = c.from;
    v.phone = c.phone;
    const auto lines = record_lines(v);
    ASSERT_EQ(lines.size(), 10u) << c.what;
    EXPECT_EQ(lines[4], c.from_line) << c.what;
    EXPECT_EQ(lines[6], c.phone_line) << c.what;
    // Index 0 is the empty line that opens the record, so the width check starts at 1.
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 48u) << c.what << " line " << i;
  }
}

TEST(MessageRecord, OverlongSenderSpillsOntoALineOfBlanks) {
  RecordValues v = plain_note();
  v.sender = std::string(28, 'n');  // fills column 47 exactly
  auto lines = record_lines(v);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[8], "\xBA Message sent by: " + std::string(28, 'n') + "\xBA");

  // Frame and label take 19 columns, so the 29th character lands in column 48, where the closing
  // frame belongs. The frame then goes to a line of its own behind 47 blanks, and the bottom
  // border moves from index 9 to 10.
  v.sender = std::string(29, 'n');
  lines = record_lines(v);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[8], "\xBA Message sent by: " + std::string(29, 'n'));
  EXPECT_EQ(lines[9], blanks(47) + "\xBA");
  EXPECT_EQ(lines[10][0], '\xC8');
}

TEST(MessageFiles, BroadcastNameOnlyForTheThreeSpellings) {
  EXPECT_EQ(delivery_name("everybody"), "evrybody");
  EXPECT_EQ(delivery_name("Everybody"), "evrybody");
  EXPECT_EQ(delivery_name("EVERYBODY"), "evrybody");
  // Other mixtures of case are not folded and stay ordinary recipient names.
  EXPECT_EQ(delivery_name("EveryBody"), "EveryBody");
  EXPECT_EQ(delivery_name("everybod"), "everybod");
  // The directory is put in front as it stands, so it has to bring its own trailing backslash.
  EXPECT_EQ(message_file_name("S:\\QX\\", "evrybody"), "S:\\QX\\evrybody.msg");
  EXPECT_EQ(message_file_name("", "bob"), "bob.msg");
}

TEST(MessageFiles, OnlyPlainFileNamesAreRecipients) {
  for (const char* ok : {"BOB", "bob", "a1_-$!#", "evrybody", "x", "{~}'`@^&%", "M\xFC" "LLER"})
    EXPECT_TRUE(is_plain_file_name(ok)) << ok;
  // Path separators, the drive colon, dots, wildcards, blanks and control characters are refused,
  // and so is the empty name.
  for (const char* bad : {"", "..\\X", "C:X", "A.B", "*", "A?", "a b", "a/b", "a\\b", "x+y", "a,b", "a;b", "a=b",
                          "<x>", "[x]", "a|b", "\"q", "tab\t", "del\x7F"})
    EXPECT_FALSE(is_plain_file_name(bad)) << bad;
}

}  // namespace
}  // namespace quillbox::delivery
