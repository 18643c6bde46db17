// The pop-up cycle with QX resident: the busy pop-up's two tones, the window attributes worked
// out from the main background colour, and failures that end a pop-up quietly.
#include <gtest/gtest.h>

#include "startup/startup_station.h"

namespace quillbox::program::testing {
namespace {

using platform::SpeakerEvent;

// QX resident with hot key Alt+F1 and the given main background colour, the tune off.
void start_resident(StartupStation& s, const std::string& main_background = "1") {
  s.put_file("QX.CFG", configuration_file("ALT", "F1", "N", "C:\\", main_background));
  s.boot();
  s.command("QX");
  s.harness().ticks(1);  // the kernel ignores the keyboard until its installation has settled
}

bool form_is_up(const StartupStation& s) { return s.text(3, 16, 12) == "[ Quillbox ]"; }

TEST(HotKey, TheConfiguredWordsPopUpOnTheirKeysAndOnNoOthers) {
  struct Case {
    const char* modifier;
    const char* key;
    const char* pops_up;
    const char* does_not;
  };
  const Case cases[] = {
      {"Alt", "f3", "alt+f3", "alt+f4"},
      {"SHF", "F1", "lshift+rshift+f1", "lshift+f1"},
      {"ctr", "x", "ctrl+x", "alt+x"},
      {"Ctr", "F12", "ctrl+f12", "ctrl+f11"},
      {"none", "q", "q", "w"},  // no accepted modifier: the bare letter is the hot key
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.modifier) + "/" + c.key);
    StartupStation s;
    s.put_file("QX.CFG", configuration_file(c.modifier, c.key));
    s.boot();
    s.command("QX");
    s.harness().ticks(1);
    s.press(c.does_not);
    s.harness().ticks(2);
    EXPECT_FALSE(form_is_up(s));
    s.press(c.pops_up);
    s.harness().ticks(2);
    EXPECT_TRUE(form_is_up(s));
  }
}

TEST(BusyPopup, SoundsTwoTonesStraightToTheSpeakerAndDrawsNothing) {
  StartupStation s;
  start_resident(s);
  s.command("BUSY 40");
  const std::string screen = s.harness().screen();
  s.harness().take_speaker_log();
  s.press("alt+f1");
  s.harness().ticks(12);  // DOS stays busy, so the kernel gives up waiting and pops up busy

  std::vector<std::string> heard;
  for (const auto& e : s.harness().take_speaker_log()) heard.push_back(e.describe());
  const std::vector<std::string> expected = {"divisor 1331 (896.5 Hz)", "speaker on", "divisor 1587 (751.8 Hz)",
                                             "speaker off"};
  EXPECT_EQ(heard, expected);
  EXPECT_EQ(s.machine().pit().system_control() & 3, 0) << "port 61h got its kept value back";
  EXPECT_EQ(s.harness().screen(), screen);

  s.harness().ticks(40);
  // The built-in kernel's busy signal takes no virtual time; QX.EXE's busy loops run on the core,
  // where owed timer ticks pass as instructions run (as on a PC), so BUSY may count one more.
  const int busy_ticks = quillbox::testing::testing_dos_program() ? s.last_row_with("DOS was busy for 41 ticks") : 0;
  EXPECT_NE(busy_ticks != 0 ? busy_ticks : s.last_row_with("DOS was busy for 40 ticks"), 0) << "the interrupted program went on";
  s.press("alt+f1");
  EXPECT_TRUE(form_is_up(s)) << "the next hot key brings the form";
}

TEST(PopupWindow, AttributesFollowTheMainBackgroundColour) {
  struct Case {
    const char* background;
    std::uint8_t frame, fill, title;
    int shadow;  // -1: a shadow attribute of 0 draws no shadow
  };
  const Case cases[] = {
      {"1", 16, 31, 28, 1},
      {"9", 144, 159, 156, 9},  // a background of 8-15 sets the blink bit
      {"0", 0, 15, 12, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("background ") + c.background);
    StartupStation s;
    start_resident(s, c.background);
    s.press("alt+f1");
    ASSERT_TRUE(form_is_up(s));
    EXPECT_EQ(s.attribute(3, 14), c.frame) << "frame corner";
    EXPECT_EQ(s.attribute(24, 58), c.frame) << "frame corner";
    EXPECT_EQ(s.attribute(3, 18), c.title) << "title";
    EXPECT_EQ(s.attribute(5, 30), c.fill) << "inside the window";
    if (c.shadow < 0) {
      EXPECT_NE(s.text(10, 59, 1), "\xB0") << "no shadow";
    } else {
      EXPECT_EQ(s.text(10, 59, 2), "\xB0\xB0");
      EXPECT_EQ(s.attribute(10, 59), c.shadow) << "shadow";
    }
  }
}

TEST(PopupTraps, AFailureInEachOfTwoPopupsEndsThemQuietlyAndQXStaysResident) {
  StartupStation s;
  start_resident(s);
  const std::string prompt_screen = s.harness().screen();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("pop-up " + std::to_string(round));
    s.press("alt+f1");
    ASSERT_TRUE(form_is_up(s));
    s.press("f1");  // read the own messages: there is no own message file
    s.harness().ticks(2);
    EXPECT_EQ(s.harness().screen(), prompt_screen);
  }
  s.press("alt+f1");
  EXPECT_TRUE(form_is_up(s));
  EXPECT_EQ(s.text(6, 22, 1), "\xFE") << "a fresh form with the cursor mark in From";
}

}  // namespace
}  // namespace quillbox::program::testing
