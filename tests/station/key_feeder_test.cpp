// The host's key queue in front of the keyboard controller: a paste far longer than the BIOS
// buffer reaches the prompt whole and in order, also while a program keeps the PC from reading.
#include <gtest/gtest.h>

#include "station/key_feeder.h"
#include "station/shell_pc.h"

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

TEST_F(Feeding, LongPasteReachesThePromptWhole) {
  queue(paste_ending_in("WHOLE"));
  feed_all();
  EXPECT_TRUE(shows_row("C:\\>ECHO WHOLE")) << view->screen();
  EXPECT_TRUE(shows_row("WHOLE")) << view->screen();
}

TEST_F(Feeding, KeysWaitWhileAProgramKeepsThePcBusy) {
  queue("BUSY 20\r" + paste_ending_in("AFTER"));
  feed_all();
  EXPECT_TRUE(shows_row("DOS was busy for 20 ticks")) << view->screen();
  EXPECT_TRUE(shows_row("AFTER")) << view->screen();
}

TEST(KeyFeeder, TheQueueIsBounded) {
  KeyFeeder feeder;
  for (std::size_t i = 0; i < KeyFeeder::kMostWaitingKeys; ++i) ASSERT_TRUE(feeder.add({0x1E, 0x9E}));
  EXPECT_FALSE(feeder.add({0x1E, 0x9E}));
}

}  // namespace
}  // namespace quillbox::station
