// The host's key queue in front of the keyboard controller: a paste far longer than the BIOS
// buffer reaches the prompt whole and in order, also while a program keeps the PC from reading;
// past its bound the queue loses the newest keys, never those already waiting.
#include <gtest/gtest.h>

#include "station/terminal/input/key_feeder.h"
#include "station/prompt/shell_pc.h"

namespace quillbox::station {
namespace {

struct Feeding : ShellPc {
  Feeding() : ShellPc("qx-key-feeder") {}
  void queue(const std::string& text) {
    for (char c : text) ASSERT_TRUE(feeder.add(*platform::character_codes(static_cast<unsigned char>(c))));
  }
  // Feeds with time going on, as the station does, until every key is taken.
  void feed_all() {
    for (int tick = 0; tick < 400 && feeder.waiting(); ++tick) {
      feeder.feed(pc->machine(), 256);
      view->ticks(1);
    }
    EXPECT_FALSE(feeder.waiting());
  }
  bool shows_row(const std::string& text) const {
    for (int r = 1; r <= 25; ++r)
      if (view->row(r) == text + std::string(80 - text.size(), ' ')) return true;
    return false;
  }
  KeyFeeder feeder;
};

// Every key counts: a lost Backspace leaves a letter, a lost letter makes a Backspace eat one.
std::string paste_ending_in(const std::string& last) {
  std::string typed = "ECHO ";
  while (typed.size() < 2000) typed += "ab\b\b";
  return typed + last + "\r";
}

// A paste at the idle prompt, and one typed ahead while a program keeps the PC busy.
struct PasteCase {
  const char* what;
  std::string before;     // typed first
  std::string busy_line;  // what the program shows when it is done; empty: none runs
};

class LongPaste : public Feeding, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(LongPaste, ReachesThePromptWhole) {
  queue(GetParam().before + paste_ending_in("WHOLE"));
  feed_all();
  if (!GetParam().busy_line.empty()) EXPECT_TRUE(shows_row(GetParam().busy_line)) << view->screen();
  EXPECT_TRUE(shows_row("C:\\>ECHO WHOLE")) << view->screen();
  EXPECT_TRUE(shows_row("WHOLE")) << view->screen();
}

INSTANTIATE_TEST_SUITE_P(Table, LongPaste,
                         ::testing::Values(PasteCase{"Idle", "", ""},
                                           PasteCase{"Busy", "BUSY 20\r", "DOS was busy for 20 ticks"}),
                         [](const auto& info) { return std::string(info.param.what); });

// Keys past the queue's bound are lost, never the ones already waiting, and the queue takes keys
// again once the PC has taken some.
TEST_F(Feeding, AFullQueueLosesTheNewestKeysAndTakesKeysAgainOnceFed) {
  queue("ECHO FIRST\r");
  constexpr std::size_t kFarPastAnyBound = std::size_t{1} << 20;
  const platform::ScanCodes shift_tap{0x2A, 0xAA};  // types nothing
  std::size_t added = 0;
  while (added < kFarPastAnyBound && feeder.add(shift_tap)) ++added;
  ASSERT_LT(added, kFarPastAnyBound) << "the queue took every key";
  feed_all();
  EXPECT_TRUE(shows_row("FIRST")) << view->screen();
  EXPECT_TRUE(feeder.add(shift_tap)) << "the queue stays full";
}

}  // namespace
}  // namespace quillbox::station
