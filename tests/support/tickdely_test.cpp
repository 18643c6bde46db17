// Waiting whole clock ticks, idling, and not waiting longer across midnight.
#include <gtest/gtest.h>

#include "support/tickdely.h"
#include "support_machine.h"

namespace quillbox::support {
namespace {

using testing::SupportMachine;

// Presets the clock count on a fresh machine, runs tick_delay under run_ticking and compares the
// ticks waited, then checks the tick reading and subtraction directly.
TEST(TickDelay, WaitsForWholeTicks) {
  struct Case {
    std::int32_t ticks;
    std::uint64_t waited;
  };
  // Zero and negative requests must return without waiting a single tick.
  for (const Case c : {Case{0, 0}, Case{-3, 0}, Case{1, 1}, Case{3, 3}, Case{18, 18}}) {
    SupportMachine s;
    s.set_clock_count(1000);
    EXPECT_EQ(s.run_ticking([&] { tick_delay(s.m, c.ticks); }), c.waited) << c.ticks;
  }
}

TEST(TickDelay, AcrossMidnightWaitsNoLongerThanAsked) {
  SupportMachine s;
  s.set_clock_count(kTicksPerDay - 2);
  EXPECT_EQ(s.run_ticking([&] { tick_delay(s.m, 5); }), 5u);
  // From two ticks before the wrap, five ticks go kTicksPerDay - 1, 0, 1, 2, 3.
  EXPECT_EQ(bios_tick_count(s.m), 3u);
}

TEST(TickDelay, TurnsInterruptsOnToWaitAndPutsTheFlagBack) {
  SupportMachine s;
  s.set_clock_count(0);
  // Starts true so the final check fails unless the lambda stores a cleared flag.
  bool enabled_after = true;
  EXPECT_EQ(s.run_ticking([&] {
    s.m.cli();
    tick_delay(s.m, 2);
    enabled_after = s.m.interrupts_enabled();
  }), 2u);
  EXPECT_FALSE(enabled_after);
}

TEST(TickCount, IsReadByteByByteAndDifferencesWrapAtMidnight) {
  SupportMachine s;
  s.m.memory().write32(0x40, 0x6C, 0x0017A3C4);
  EXPECT_EQ(bios_tick_count(s.m), 0x0017A3C4u);
  EXPECT_EQ(ticks_between(100, 105), 5u);
  EXPECT_EQ(ticks_between(kTicksPerDay - 1, 0), 1u);
  // Ten ticks up to midnight plus four after it give 14.
  EXPECT_EQ(ticks_between(kTicksPerDay - 10, 4), 14u);
}

}  // namespace
}  // namespace quillbox::support
