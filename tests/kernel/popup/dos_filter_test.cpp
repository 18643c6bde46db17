// DOS services during a pop-up: what the filter refuses and with which AL, the private memory
// pool, and critical errors turned into ordinary failures.
#include <fstream>

#include "kernel/kernel_fixture.h"
#include "kernel/resident/resident.h"
#include "platform/dos/services/dos.h"

namespace quillbox::kernel::testing {
namespace {

// Registers a DOS call leaves behind: the carry flag marks failure, AX then holds the error code,
// and BX matters for allocation, where a failure reports the largest free size.
struct Outcome {
  bool carry;
  std::uint16_t ax, bx;
};

Outcome call(Machine& m, Regs r) {
  r = dos(m, r);
  return {r.cf(), r.ax, r.bx};
}

// The name goes to offset 400h of POPTEST's data segment, clear of its variables from 100h and of
// the message text at 200h. AL 0 asks for read access; on success AX is a handle the caller has to
// close.
Outcome open_file(Popup& p, const std::string& name) {
  p.m.memory().write_asciiz(p.entry.data_segment, 0x400, name);
  Regs r = function(0x3D, 0x00);
  r.ds = p.entry.data_segment;
  r.dx = 0x400;
  return call(p.m, r);
}

Outcome allocate(Popup& p, std::uint16_t paragraphs) {
  Regs r = function(0x48);
  r.bx = paragraphs;
  return call(p.m, r);
}

class DosFilter : public KernelFixture {
 protected:
  // The base SetUp sets the page count to 0, so it has to run before the 64 is stored here; boot()
  // reads the settings only later.
  void SetUp() override {
    KernelFixture::SetUp();
    settings_.ems_pages = 64;
    { std::ofstream(drive_ / "NOTE.TXT") << "a note\r\n"; }
  }
  // Runs `inside` in the next pop-up, which the test brings on at the prompt (idle) or during
  // the BUSY utility (busy).
  void in_popup(std::function<void(Popup&)> inside) {
    // Waiting for a key after the routine keeps the pop-up open until the helper below presses
    // Esc. The tests' routines capture locals by reference, so the pop-up must run before the test
    // body ends.
    on_popup_ = [inside](Popup& p) {
      inside(p);
      wait_for_key(p.m);
    };
  }
  // Works once per test, since it expects exactly one recorded pop-up.
  void idle_popup() {
    press("alt+f1");
    ticks(1);
    ASSERT_EQ(popups_.size(), 1u);
    ASSERT_EQ(popups_[0].status, kStatusOk);
    press("esc");
  }
  // The ten ticks pass while BUSY still runs, so the pop-up arrives with the busy status; the last
  // thirty give BUSY time to finish after Esc.
  void busy_popup() {
    command("BUSY 30");
    press("alt+f1");
    ticks(10);
    ASSERT_EQ(popups_.size(), 1u);
    ASSERT_EQ(popups_[0].status, kStatusBusyPopup);
    press("esc");
    ticks(30);
  }
};

TEST(RefusalTable, GivesDosOwnFailureResultsAndInvalidFunctionPastTheTable) {
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {
      {0x01, 0x01}, {0x0F, 0xFF}, {0x19, 0x00}, {0x2A, 0x07}, {0x30, 0x00}, {0x3B, 0x03}, {0x3D, 0x05},
      {0x3E, 0x06}, {0x45, 0x04}, {0x47, 0x0F}, {0x4E, 0x02}, {0x4F, 0x12}, {0x5C, 0x05}, {0x63, 0x01},
      {0x64, 0x01}, {0xFF, 0x01}};
  for (const auto& [function, al] : cases) EXPECT_EQ(refusal_code(function), al) << std::hex << int(function);
}

TEST_F(DosFilter, InABusyPopupEveryDosCallFailsWithTheTablesCode) {
  boot();
  go_resident();
  Outcome opened{}, date{}, exec{};
  in_popup([&](Popup& p) {
    opened = open_file(p, "C:\\NOTE.TXT");
    date = call(p.m, function(0x2A));
    exec = call(p.m, function(0x4B));
  });
  busy_popup();
  EXPECT_TRUE(opened.carry);
  EXPECT_EQ(opened.ax & 0xFF, 0x05);
  EXPECT_TRUE(date.carry);
  // AH still holds the function number 2Ah and only AL is replaced, by the table's 07h.
  EXPECT_EQ(date.ax, 0x2A07);
  EXPECT_TRUE(exec.carry);
  EXPECT_TRUE(screen_shows("DOS was busy for"));
}

TEST_F(DosFilter, AnIdlePopupRefusesCharacterInputButUsesFiles) {
  boot();
  go_resident();
  Outcome read_char{}, direct{}, no_echo{}, opened{}, exec{};
  in_popup([&](Popup& p) {
    read_char = call(p.m, function(0x01));
    direct = call(p.m, function(0x07));
    no_echo = call(p.m, function(0x08));
    opened = open_file(p, "C:\\NOTE.TXT");
    if (!opened.carry) call(p.m, [&] { Regs r = function(0x3E); r.bx = opened.ax; return r; }());
    exec = call(p.m, function(0x4B));
  });
  idle_popup();
  for (const Outcome& o : {read_char, direct, no_echo}) {
    EXPECT_TRUE(o.carry);
    EXPECT_EQ(o.ax & 0xFF, 0x01);
  }
  EXPECT_FALSE(opened.carry);
  EXPECT_TRUE(exec.carry);
  EXPECT_EQ(exec.ax & 0xFF, 0x08);
}

TEST_F(DosFilter, PoolHandsOutBlocksDownFromTheTopAndFreeingGivesAllBack) {
  boot();
  go_resident();
  Outcome exact{}, one_more{}, none{}, first{}, second{}, freed{}, after_free{};
  in_popup([&](Popup& p) {
    // 141h, or 321 paragraphs, is the whole pool, so `exact` empties it and even one paragraph
    // more then fails.
    const std::uint16_t pool = 0x1141 - 0x1000;
    none = allocate(p, 0);
    exact = allocate(p, pool);
    one_more = allocate(p, 1);
    freed = call(p.m, function(0x49));
    first = allocate(p, 0x20);
    second = allocate(p, 0x10);
    // One free, with no block named, drops both: the next 8 paragraphs start at top - 8 and not at
    // top - 38h.
    call(p.m, function(0x49));
    after_free = allocate(p, 0x08);
  });
  idle_popup();
  const auto top = static_cast<std::uint16_t>(kernel_psp() + layout::kDataSegment + 0x1141);
  EXPECT_FALSE(none.carry);
  EXPECT_EQ(none.ax, top);
  EXPECT_FALSE(exact.carry);
  EXPECT_EQ(exact.ax, top - 321);
  EXPECT_TRUE(one_more.carry);
  EXPECT_EQ(one_more.ax, 8);
  EXPECT_EQ(one_more.bx, 0);
  EXPECT_FALSE(freed.carry);
  EXPECT_EQ(first.ax, top - 0x20);
  EXPECT_EQ(second.ax, top - 0x30);
  EXPECT_EQ(after_free.ax, top - 0x08);
}

TEST_F(DosFilter, AllocatingOneParagraphMoreThanIsFreeReportsWhatIsLeft) {
  boot();
  go_resident();
  Outcome some{}, too_much{};
  in_popup([&](Popup& p) {
    some = allocate(p, 300);
    // 321 - 300 leaves 21, so asking for 22 is the smallest request that fails, and BX reports the
    // 21.
    too_much = allocate(p, 22);
  });
  idle_popup();
  EXPECT_FALSE(some.carry);
  EXPECT_TRUE(too_much.carry);
  EXPECT_EQ(too_much.ax, 8);
  EXPECT_EQ(too_much.bx, 21);
}

TEST_F(DosFilter, DiskNotReadyInAPopupIsAFailedCallWithoutAPrompt) {
  boot();
  go_resident();
  Outcome opened{};
  in_popup([&](Popup& p) {
    dos_of_pc().set_fault('C', platform::dos::FaultKind::NotReady);
    opened = open_file(p, "C:\\NOTE.TXT");
    // Cleared while still in the pop-up, so the shell finds drive C: ready again for the ECHO that
    // shows the prompt survived.
    dos_of_pc().set_fault('C', platform::dos::FaultKind::None);
  });
  idle_popup();
  EXPECT_TRUE(opened.carry);
  EXPECT_FALSE(screen_shows("Abort, Retry, Fail?"));
  command("ECHO fine");
  EXPECT_TRUE(screen_shows("fine"));
}

}  // namespace
}  // namespace quillbox::kernel::testing
