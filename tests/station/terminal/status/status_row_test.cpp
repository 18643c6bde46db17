// The status row: what it shows for the station key, held modifiers and posted messages, always
// exactly as wide as the terminal.
#include <gtest/gtest.h>

#include "station/terminal/status/status_row.h"

namespace quillbox::station {
namespace {

std::size_t columns_of(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(StatusRow, FillsTheWidthAndKeepsEveryStationKeyVisible) {
  struct Case {
    int columns;
    bool station_key;
    std::set<std::string> held;
    std::vector<std::pair<std::string, std::string>> posted;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  } cases[] = {
      {80, true, {}, {}, {"s both Shifts", "l/r Shift", "b Break", "d dismiss", "q drop", "x leave"}, {"Station key:"}},
      {120, true, {}, {}, {"Station key:", "r right Shift", "b Ctrl-Break", "q drop keys", "x leave"}, {}},
      {80, false, {"lshift", "rshift"}, {{"keys", "3 keys lost"}}, {"Holding lshift rshift for the next key"}, {"lost"}},
      {80, false, {}, {}, {"Quillbox station", "Ctrl-] station keys"}, {}},
      {100, false, {}, {{"keys", "3 keys lost"}, {"mail", "2 new messages for ALICE"}},
       {" 2 new messages for ALICE  |  3 keys lost  |  Ctrl-] station keys"}, {"Quillbox station"}},
      // Too long for the hint as well: the messages keep the row, the hint is not shown cut.
      {80, false, {}, {{"mail", std::string(60, 'm')}}, {std::string(60, 'm')}, {"Ctrl-]"}},
      {80, false, {}, {{"keys", "3 keys lost"}, {"keys", "7 keys lost"}}, {"7 keys lost"}, {"3 keys"}},
      {80, false, {}, {{"mail", "caf\xC3\xA9 \xE2\x94\x90"}}, {"caf\xC3\xA9 \xE2\x94\x90"}, {}},
  };
  for (const auto& c : cases) {
    StatusRow row;
    for (const auto& [source, text] : c.posted) row.post(source, text);
    const std::string line = row.line(c.columns, c.station_key, c.held);
    EXPECT_EQ(columns_of(line), static_cast<std::size_t>(c.columns)) << line;
    for (const auto& s : c.shown) EXPECT_NE(line.find(s), std::string::npos) << s << " in [" << line << "]";
    for (const auto& s : c.hidden) EXPECT_EQ(line.find(s), std::string::npos) << s << " in [" << line << "]";
  }
}

TEST(StatusRow, MessagesGoWhenTakenBackOrDismissed) {
  StatusRow row;
  row.post("keys", "3 keys lost");
  row.post("mail", "2 new messages");
  row.take_back("keys");
  EXPECT_FALSE(row.showing("keys"));
  EXPECT_EQ(row.line(80, false, {}).find("keys lost"), std::string::npos);
  EXPECT_NE(row.line(80, false, {}).find("2 new messages"), std::string::npos);
  row.dismiss_all();
  EXPECT_FALSE(row.showing("mail"));
  EXPECT_NE(row.line(80, false, {}).find("Quillbox station"), std::string::npos);
}

// Messages too long to stand together take turns, each whole and counted; one too long for the row
// ends at a word; a message posted for a while goes by itself.
TEST(StatusRow, MessagesTakeTurnsEndAtAWordAndLastTheirTime) {
  using Clock = StatusRow::Clock;
  const Clock::time_point start{};
  const std::string lost = "12 keys lost: they came faster than the PC takes them, so type slower";
  const std::string news = "2 new messages for ALICE: hot key, then F1; 3 new broadcasts";
  StatusRow row;
  row.post("keys", lost, std::nullopt, start);
  row.post("mail", news, std::nullopt, start);
  const std::string first = row.line(80, false, {}, start), second = row.line(80, false, {}, start + StatusRow::kTurn);
  EXPECT_NE(first.find(news + " (1/2)"), std::string::npos) << first;
  EXPECT_NE(second.find(lost + " (2/2)"), std::string::npos) << second;
  EXPECT_EQ(row.line(80, false, {}, start + 2 * StatusRow::kTurn), first) << "and round again";

  StatusRow one;
  std::string words;
  for (int i = 0; i < 20; ++i) words += "word" + std::to_string(i) + " ";
  one.post("long", words, std::nullopt, start);
  const std::string cut = one.line(80, false, {}, start);
  EXPECT_EQ(columns_of(cut), 80u);
  const std::string shown = cut.substr(0, cut.find_last_not_of(' ') + 1);
  EXPECT_EQ(shown.substr(shown.size() - 3), "...") << cut;
  EXPECT_NE(words.find(shown.substr(1, shown.size() - 4) + " "), std::string::npos) << "whole words only: " << cut;

  StatusRow passing;
  passing.post("untypeable", "3 characters dropped", std::chrono::seconds(10), start);
  EXPECT_TRUE(passing.showing("untypeable", start + std::chrono::seconds(9)));
  EXPECT_FALSE(passing.showing("untypeable", start + std::chrono::seconds(10)));
  EXPECT_NE(passing.line(80, false, {}, start + std::chrono::seconds(11)).find("Quillbox station"), std::string::npos);

  // A station that sleeps wakes for what the row changes by itself: the next turn, a time run out.
  EXPECT_EQ(row.until_next_change(start + std::chrono::seconds(1)), StatusRow::kTurn - std::chrono::seconds(1));
  EXPECT_EQ(passing.until_next_change(start + std::chrono::seconds(3)), std::chrono::seconds(7));
  EXPECT_EQ(passing.until_next_change(start + std::chrono::seconds(10)), std::nullopt);
  EXPECT_EQ(one.until_next_change(start), std::nullopt) << "one lasting message changes nothing";
}

}  // namespace
}  // namespace quillbox::station
