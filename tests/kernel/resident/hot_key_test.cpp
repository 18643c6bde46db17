// The hot-key watch and the pop-up decisions: which keys pop up, what happens to the keys
// around a hot key, and when DOS lets the pop-up come.
#include "kernel/kernel_fixture.h"
#include <fstream>

#include "platform/dos/services/dos.h"

namespace quillbox::kernel::testing {
namespace {

class HotKey : public KernelFixture {
 protected:
  // POPTEST resident, then KEYWAIT running in front of the prompt: it waits with INT 16h 00h
  // and never calls the DOS idle interrupt, so pop-ups come from the timer.
  void resident_under_keywait(const std::string& tail) {
    boot();
    go_resident(tail);
    command("KEYWAIT");
  }
  std::vector<std::uint16_t> keys() const {
    std::vector<std::uint16_t> out;
    for (const auto& k : keys_seen_) out.push_back(k.key);
    return out;
  }
};

// The BIOS scan code of Q, as a hot key without a shift.
constexpr std::int16_t kQScan = 0x10;

struct HotKeyCase {
  const char* name;
  std::int16_t shift, scan;
  std::string chord;
};

TEST_F(HotKey, EachShiftValuePopsUpOnTheNextTickAndItsKeyWordIsGone) {
  const HotKeyCase cases[] = {
      {"alt", 8, kAltF1Scan, "alt+f1"},
      {"ctrl", 4, kCtrlF1Scan, "ctrl+f1"},
      {"both shifts", 3, kShiftF1Scan, "lshift+rshift+f1"},
      {"letter alone", 0, kQScan, "q"},
  };
  for (const HotKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    popups_.clear();
    keys_seen_.clear();
    resident_under_keywait("hot=" + std::to_string(c.shift) + "," + std::to_string(c.scan));
    press(c.chord);
    EXPECT_TRUE(popups_.empty()) << "popped up before the tick";
    const std::uint64_t tick = m().ticks();
    ticks(1);
    ASSERT_EQ(popups_.size(), 1u);
    EXPECT_EQ(popups_[0].tick, tick + 1);
    EXPECT_EQ(popups_[0].status, kStatusOk);
    EXPECT_EQ(popups_[0].reason, 6);
    EXPECT_EQ(popups_[0].mode, 3);
    press("esc");  // ends the pop-up
    press(c.chord == "q" ? "w" : "q");
    // KEYWAIT got only the key after the pop-up, never the hot key's word.
    ASSERT_EQ(keys().size(), 1u);
    EXPECT_NE(keys()[0] >> 8, c.scan);
    pc_.reset();
  }
}

TEST_F(HotKey, OneShiftKeyAloneIsNotTheBothShiftsHotKey) {
  resident_under_keywait("hot=3,84");
  press("lshift+f1");
  ticks(3);
  EXPECT_TRUE(popups_.empty());
  ASSERT_EQ(keys().size(), 1u);
  EXPECT_EQ(keys()[0], 0x5400);  // Shift+F1 as the BIOS stores it
}

TEST_F(HotKey, KeysTypedBetweenRequestAndPopupAreDiscardedAndLaterOnesArrive) {
  resident_under_keywait("hot=8,104");
  press("alt+f1");
  type("ab");
  ticks(1);
  ASSERT_EQ(popups_.size(), 1u);
  press("esc");
  type("c");
  EXPECT_EQ(keys(), (std::vector<std::uint16_t>{0x2E63}));
  // No shift key is left held for the interrupted program.
  EXPECT_EQ(m().memory().read8(0x40, platform::bios::kShiftFlags) & 0x0F, 0);
}

TEST_F(HotKey, HotKeyWithinTheSettleCountdownReachesTheProgramUnchanged) {
  boot();
  command("POPTEST");  // resident; no tick has passed since
  command("KEYWAIT");
  press("alt+f1");
  EXPECT_EQ(keys(), (std::vector<std::uint16_t>{0x6800}));
  ticks(2);
  EXPECT_TRUE(popups_.empty());
  // Once it has run out the same key pops up.
  press("alt+f1");
  ticks(1);
  EXPECT_EQ(popups_.size(), 1u);
}

TEST_F(HotKey, HotKeyInTheLastBufferSlotIsRecognised) {
  resident_under_keywait("hot=8,104");
  auto& mem = m().memory();
  ASSERT_EQ(mem.read16(0x40, platform::bios::kKeyBufferHead), mem.read16(0x40, platform::bios::kKeyBufferTail));
  mem.write16(0x40, platform::bios::kKeyBufferHead, 0x003C);  // empty buffer, next key in the last slot
  mem.write16(0x40, platform::bios::kKeyBufferTail, 0x003C);
  press("alt+f1");
  EXPECT_EQ(mem.read16(0x40, platform::bios::kKeyBufferTail), 0x003C);  // the hot key went
  ticks(1);
  EXPECT_EQ(popups_.size(), 1u);
}

TEST_F(HotKey, WhileDosIsBusyThePopupComesOnTheTenthTickAsBusy) {
  boot();
  go_resident();
  command("BUSY 40");
  alt_f1();
  ticks(9);
  EXPECT_TRUE(popups_.empty());
  ticks(1);
  ASSERT_EQ(popups_.size(), 1u);
  EXPECT_EQ(popups_[0].status, kStatusBusyPopup);
  press("esc");
  ticks(40);
  EXPECT_TRUE(screen_shows("DOS was busy for"));
}

TEST_F(HotKey, AtThePromptThePopupComesThroughTheIdleInterrupt) {
  boot();
  go_resident();
  const std::uint64_t hot_key_tick = m().ticks();
  alt_f1();
  // DOS waits for the line with InDOS raised, so the timer cannot pop up for 9 more ticks; the
  // idle interrupt of DOS's input loop does at once, on the tick of the hot key.
  ASSERT_EQ(popups_.size(), 1u);
  EXPECT_EQ(popups_[0].tick, hot_key_tick);
  EXPECT_EQ(popups_[0].status, kStatusOk);
  press("esc");
  command("ECHO back");
  EXPECT_TRUE(screen_shows("back"));
}

TEST_F(HotKey, HotKeyWhileDosAsksAbortRetryFailGivesNoNormalPopup) {
  { std::ofstream(drive_ / "NOTE.TXT") << "a note\r\n"; }
  boot();
  go_resident();
  dos_of_pc().set_fault('C', platform::dos::FaultKind::NotReady);
  command("TYPE NOTE.TXT");
  ASSERT_TRUE(screen_shows("Abort, Retry, Fail?")) << row(1) << "\n" << row(2) << "\n" << row(3) << "\n" << row(4);
  ASSERT_EQ(dos_of_pc().critical_error_flag(), 1);
  alt_f1();
  ticks(9);
  EXPECT_TRUE(popups_.empty());
  ticks(1);
  // Only the busy pop-up: DOS may not be used from inside its critical-error handler.
  ASSERT_EQ(popups_.size(), 1u);
  EXPECT_EQ(popups_[0].status, kStatusBusyPopup);
  press("esc");
  dos_of_pc().set_fault('C', platform::dos::FaultKind::None);
  type("F");
  command("ECHO after");
  EXPECT_TRUE(screen_shows("after"));
}

TEST_F(HotKey, CtrlBreakDuringAPopupBuzzesAndDoesNotInterruptTheProgram) {
  boot();
  go_resident();
  int keys_in_popup = 0;
  on_popup_ = [&](Popup& p) {
    while ((wait_for_key(p.m) & 0xFF) != 0x1B) ++keys_in_popup;
  };
  alt_f1();
  ticks(1);
  ASSERT_EQ(popups_.size(), 1u);
  m().pit().take_speaker_log();
  press("ctrl+scrolllock");  // Ctrl+Break
  bool buzzed = false;
  for (const auto& e : m().pit().take_speaker_log()) buzzed |= e.describe().find("divisor 64250") != std::string::npos;
  EXPECT_TRUE(buzzed);
  press("esc");
  EXPECT_EQ(popups_.size(), 1u);
  command("ECHO fine");
  EXPECT_TRUE(screen_shows("fine"));
}

}  // namespace
}  // namespace quillbox::kernel::testing
