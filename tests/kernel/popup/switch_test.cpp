// The switch into a pop-up and back: whatever the pop-up does to the machine, the interrupted
// program gets its screen, vectors, low-memory area, process, DTA, interrupt mask and mouse
// handler back exactly, however many pop-ups there are.
#include "kernel/kernel_fixture.h"

namespace quillbox::kernel::testing {
namespace {

constexpr FarPtr kProgramMouseHandler{0x9000, 0x0456};

// A pop-up that changes everything it can reach, waits for a key and sleeps again.
void disturb_everything(Popup& p) {
  Machine& m = p.m;
  Regs mode = function(0x00, 0x01);
  m.int_(0x10, mode);
  Regs mode3 = function(0x00, 0x03);
  m.int_(0x10, mode3);
  for (std::uint16_t i = 0; i < 2000; ++i) m.memory().write16(0xB800, static_cast<std::uint16_t>(2 * i), 0x4F58);
  Regs cursor = function(0x02);
  cursor.dx = 0x0C28;
  m.int_(0x10, cursor);
  Regs shape = function(0x01);
  shape.cx = 0x2000;
  m.int_(0x10, shape);
  Regs set = function(0x25, 0x60);
  set.ds = 0x1234;
  set.dx = 0x5678;
  dos(m, set);
  m.memory().write8(0x0000, 0x0510, 0x5A);
  Regs dta = function(0x1A);
  dta.ds = p.entry.data_segment;
  dta.dx = 0x0800;
  dos(m, dta);
  exchange_mouse_handler(m, kProgramMouseHandler, 0x0003);
  wait_for_key(m);
}

class Switch : public KernelFixture {
 protected:
  // POPTEST resident and KEYWAIT waiting; KEYWAIT has noted one key, for the baseline.
  void resident_under_keywait() {
    boot();
    go_resident();
    command("KEYWAIT");
    type("a");
    on_popup_ = disturb_everything;
  }
  // One pop-up, ended with Esc, and the tick that re-arms the hot key after it.
  void one_popup() {
    press("alt+f1");
    ticks(1);
    press("esc");
    ticks(1);
  }
  void put_screen_text_and_cursor() {
    for (std::uint16_t i = 0; i < 2000; ++i) {
      m().memory().write16(0xB800, static_cast<std::uint16_t>(2 * i), static_cast<std::uint16_t>(0x1700 + 'A' + i % 26));
    }
    m().memory().write16(0x40, platform::bios::kCursorPositions, 0x0305);  // row 3, column 5
  }
};

TEST_F(Switch, ReturnToSleepPutsTheInterruptedProgramsStateBackExactly) {
  resident_under_keywait();
  put_screen_text_and_cursor();
  const MachineSnapshot before = snapshot();
  one_popup();
  ASSERT_EQ(popups_.size(), 1u);
  const MachineSnapshot after = snapshot();
  EXPECT_EQ(after.screen, before.screen);
  EXPECT_EQ(after.video_data, before.video_data);
  EXPECT_EQ(after.vectors, before.vectors);
  EXPECT_EQ(after.low_area, before.low_area);
  EXPECT_EQ(after.pic_mask, before.pic_mask);
  EXPECT_EQ(after.blocks, before.blocks);
  type("b");
  ASSERT_EQ(keys_seen_.size(), 2u);
  KeySeen expected = keys_seen_[0];
  expected.key = keys_seen_[1].key;
  EXPECT_EQ(keys_seen_[1], expected);  // same process, DTA and mouse handler as before
  EXPECT_EQ(keys_seen_[1].mouse_handler, kKeywaitMouseHandler);
}

TEST_F(Switch, DuringThePopupTheProgramHasItsOwnProcessAndVectorsWithTheFilter) {
  resident_under_keywait();
  std::uint16_t psp_in_popup = 0;
  FarPtr dos_in_popup, timer_in_popup;
  on_popup_ = [&](Popup& p) {
    psp_in_popup = dos(p.m, function(0x62)).bx;
    dos_in_popup = p.m.vector(0x21);
    timer_in_popup = p.m.vector(0x08);
    wait_for_key(p.m);
  };
  one_popup();
  EXPECT_EQ(psp_in_popup, kernel_psp());
  EXPECT_EQ(dos_in_popup.segment, kernel_psp());        // the DOS-call filter
  EXPECT_NE(timer_in_popup.segment, kernel_psp());      // the sleeping handlers are out
}

TEST_F(Switch, AThousandPopupsLeaveEverythingIdenticalAndLeakNothing) {
  resident_under_keywait();
  put_screen_text_and_cursor();
  const MachineSnapshot before = snapshot();
  const int descriptors = host_descriptors();
  for (std::size_t i = 1; i <= 1000; ++i) {
    one_popup();
    ASSERT_EQ(popups_.size(), i);
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(host_descriptors(), descriptors);
  type("z");
  ASSERT_EQ(keys_seen_.size(), 2u);
  EXPECT_EQ(keys_seen_[1].psp, keys_seen_[0].psp);
  EXPECT_EQ(keys_seen_[1].dta, keys_seen_[0].dta);
}

// Without an EGA the restore waits for each retrace; asked to skip the wait, it does not.
TEST_F(Switch, OnAColourAdapterWithoutEgaTheScreenCopyWaitsForRetrace) {
  settings_.adapter = platform::Adapter::Cga;
  for (const bool skip_wait : {false, true}) {
    SCOPED_TRACE(skip_wait ? "status 100" : "retrace wait");
    popups_.clear();
    boot();
    go_resident(skip_wait ? "noretrace" : "");
    command("KEYWAIT");
    put_screen_text_and_cursor();
    const MachineSnapshot before = snapshot();
    press("alt+f1");
    ticks(1);
    ASSERT_EQ(popups_.size(), 1u);
    m().crt().reset_snow();
    press("esc");  // the restore is the only thing that writes to the screen now
    EXPECT_EQ(snapshot().screen, before.screen);
    if (skip_wait) {
      EXPECT_GT(m().crt().snow(), 0u);
    } else {
      EXPECT_EQ(m().crt().snow(), 0u);
    }
    pc_.reset();
  }
}

}  // namespace
}  // namespace quillbox::kernel::testing
