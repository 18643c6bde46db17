// The new-message notice as a sequence of what the station learns: record counts of the two
// files, the user reading one, its own writes, a dismissal; and the terminal sequences it sends.
#include <gtest/gtest.h>

#include "station/watch/message_notice.h"

namespace quillbox::station {
namespace {

using File = MessageNotice::File;

// Each case replays its steps on a fresh notice. The first update for a file only sets the count
// to compare with, so 3 alone gives no news, while 3 and then 5 gives 2. The two files keep
// separate counts, and the status names the user's own messages before the broadcasts.
TEST(MessageNotice, CountsOnlyRecordsThatCameAfterTheStartUntilReadOrDismissed) {
  enum class Step { Update, Read, OwnWrite, Dismiss };
  struct Case {
    const char* what;
    std::vector<std::tuple<Step, File, std::size_t>> steps;
    std::string status;
    // Only an update sets this; a read, an own write or a dismissal after it leaves it alone. That
    // is why the dismissed case expects an empty status together with true.
    bool grew_last;  // what the last update returned
  } cases[] = {
      {"what was there at the start is not new", {{Step::Update, File::Own, 3}}, "", false},
      {"two more for the user",
       {{Step::Update, File::Own, 3}, {Step::Update, File::Own, 5}},
       "2 new messages for ALICE: hot key, then F1", true},
      {"one more",
       {{Step::Update, File::Own, 0}, {Step::Update, File::Own, 1}},
       "1 new message for ALICE: hot key, then F1", true},
      {"a broadcast",
       {{Step::Update, File::Broadcast, 0}, {Step::Update, File::Broadcast, 1}},
       "1 new broadcast: TYPE S:\\EVRYBODY.MSG or quillbox messages --everybody", true},
      {"both",
       {{Step::Update, File::Own, 0}, {Step::Update, File::Broadcast, 0}, {Step::Update, File::Own, 2},
        {Step::Update, File::Broadcast, 3}},
       "2 new messages for ALICE: hot key, then F1; 3 new broadcasts", true},
      {"read: gone, and later ones are new again",
       {{Step::Update, File::Own, 0}, {Step::Update, File::Own, 2}, {Step::Read, File::Own, 2},
        {Step::Update, File::Own, 2}},
       "", false},
      {"read, then one more",
       {{Step::Update, File::Own, 0}, {Step::Update, File::Own, 2}, {Step::Read, File::Own, 2},
        {Step::Update, File::Own, 3}},
       "1 new message for ALICE: hot key, then F1", true},
      {"reading the own file leaves the broadcasts",
       {{Step::Update, File::Own, 0}, {Step::Update, File::Broadcast, 0}, {Step::Update, File::Broadcast, 1},
        {Step::Update, File::Own, 1}, {Step::Read, File::Own, 1}},
       "1 new broadcast: TYPE S:\\EVRYBODY.MSG or quillbox messages --everybody", true},
      {"a note this station sent is not news",
       {{Step::Update, File::Broadcast, 4}, {Step::OwnWrite, File::Broadcast, 5}, {Step::Update, File::Broadcast, 5}},
       "", false},
      {"an erase leaves nothing new",
       {{Step::Update, File::Own, 1}, {Step::Update, File::Own, 3}, {Step::Update, File::Own, 0}},
       "", false},
      {"dismissed", {{Step::Update, File::Own, 0}, {Step::Update, File::Own, 1}, {Step::Dismiss, File::Own, 0}}, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MessageNotice notice("ALICE", "S:\\EVRYBODY.MSG");
    bool grew = false;
    for (const auto& [step, file, records] : c.steps) {
      if (step == Step::Update) grew = notice.update(file, records);
      if (step == Step::Read) notice.read(file, records);
      // The station's own record is counted as seen before the file is looked at again. With 4 as
      // the first count, taking 5 as seen makes the following update to 5 return false and leaves
      // the status empty.
      if (step == Step::OwnWrite) notice.take_as_seen(file, records);
      if (step == Step::Dismiss) notice.dismiss();
    }
    EXPECT_EQ(notice.status(), c.status);
    // A notice is active exactly when it has text to show, so the two must agree after every
    // sequence, including a dismissal and an erase.
    EXPECT_EQ(notice.active(), !c.status.empty());
    EXPECT_EQ(grew, c.grew_last);
  }
}

// A station that starts with notes waiting in the own file and broadcasts the user has not seen
// says so from the start; they stay news until read, and later ones add to them.
TEST(MessageNotice, WhatWaitsAtTheStartIsNewsUntilRead) {
  MessageNotice notice("ALICE", "S:\\EVRYBODY.MSG");
  // The second argument is the number of records in the file and the third how many of them are
  // news. For the broadcasts, 5 records with 1 unseen show as one new broadcast.
  notice.start(File::Own, 2, 2);
  notice.start(File::Broadcast, 5, 1);
  EXPECT_EQ(notice.status(), "2 new messages for ALICE: hot key, then F1; 1 new broadcast");
  EXPECT_FALSE(notice.update(File::Own, 2)) << "the same count is nothing more";
  // Growth adds to what was waiting: one unseen of 5, then a sixth record, makes the 2 broadcasts
  // expected below.
  EXPECT_TRUE(notice.update(File::Broadcast, 6));
  notice.read(File::Own, 2);
  EXPECT_EQ(notice.status(), "2 new broadcasts: TYPE S:\\EVRYBODY.MSG or quillbox messages --everybody");
  // A second start replaces the file's earlier state. Four unseen are claimed for a file of one
  // record, so the number is held down to 1.
  notice.start(File::Own, 1, 4);
  EXPECT_EQ(notice.fresh(File::Own), 1u) << "never more new than the file holds";
}

TEST(MessageNotice, TitleAndAlertSequences) {
  MessageNotice notice("ALICE", "S:\\EVRYBODY.MSG");
  // These zero counts set the starting point for both files. Without them the later updates to 2
  // and 1 would be first looks, and nothing would be new.
  notice.update(File::Own, 0);
  notice.update(File::Broadcast, 0);
  EXPECT_EQ(notice.title(), "Quillbox");
  notice.update(File::Own, 2);
  notice.update(File::Broadcast, 1);
  EXPECT_EQ(notice.title(), "Quillbox: 2 new messages for ALICE, 1 new broadcast");

  EXPECT_EQ(terminal_title("Quillbox"), "\x1b]2;Quillbox\a");
  // The order is bell, title, then the two notification sequences. A semicolon separates fields in
  // them, so the one in the text becomes a comma, and an ESC in the text would begin a sequence of
  // its own, so it is dropped.
  EXPECT_EQ(notice_alert("T", "a;b\x1b", false), "\a\x1b]2;T\a\x1b]9;a,b\a\x1b]777;notify;Quillbox;a,b\a")
      << "control characters dropped, no ';' inside a field";
  // Only the two notifications are wrapped; the bell and the title go out as they are. Each
  // wrapper ends with ESC and a backslash, so the ESC inside has to be doubled to be told from
  // that end.
  EXPECT_EQ(notice_alert("T", "x", true),
            "\a\x1b]2;T\a\x1bPtmux;\x1b\x1b]9;x\a\x1b\\\x1bPtmux;\x1b\x1b]777;notify;Quillbox;x\a\x1b\\")
      << "inside tmux the notifications go through its passthrough, ESC doubled";
}

}  // namespace
}  // namespace quillbox::station
