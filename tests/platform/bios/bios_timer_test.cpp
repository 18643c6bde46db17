// INT 08h and INT 1Ah: the clock count, midnight, the real-time clock; an idle machine's speed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "bios_fixture.h"

namespace quillbox::platform {
namespace {

// Moves virtual time with advance_ticks() and checks the tick count in the BIOS data area, the
// midnight flag, the hooked user tick and the answers of INT 1Ah. The polling context must be
// booted first, since call() runs its interrupts there. Time is virtual, so the expected counts
// are exact and do not hang on the host's speed.
TEST(BiosTimer, CountStartsAtClockTimeAndAdvancesOncePerTickCallingInt1C) {
  BiosMachine b;  // clock start 09:30:00
  int user_ticks = 0;
  b.m.install_code(FarPtr{0x1000, 0}, "user tick", [&](Machine&, Regs&) { ++user_ticks; });
  b.m.set_vector(0x1C, FarPtr{0x1000, 0});
  b.boot_polling();
  const std::uint32_t start = b.bda32(bios::kTickCount);
  // 09:30:00 is 9 * 3600 + 30 * 60 = 34200 seconds. The ull suffix makes the product 64 bits wide,
  // as it would overflow 32; the division drops the fraction of a tick.
  EXPECT_EQ(start, 34200ull * bios::kTicksPerDay / 86400u);
  b.m.advance_ticks(1);
  EXPECT_EQ(b.bda32(bios::kTickCount), start + 1);
  b.m.advance_ticks(17);
  EXPECT_EQ(b.bda32(bios::kTickCount), start + 18);
  EXPECT_EQ(user_ticks, 18);
  EXPECT_EQ(b.m.pic().in_service(), 0) << "the timer interrupt did not end";
}

TEST(BiosTimer, MidnightSetsCountBackAndRaisesFlagThatInt1AReportsOnce) {
  BiosMachine b;
  b.boot_polling();
  // Two ticks short of a day: the first step reaches the highest count with the flag still clear,
  // the second goes to zero and sets it.
  b.m.memory().write32(bios::kDataSegment, bios::kTickCount, bios::kTicksPerDay - 2);
  b.m.advance_ticks(1);
  EXPECT_EQ(b.bda32(bios::kTickCount), bios::kTicksPerDay - 1);
  EXPECT_EQ(b.bda8(bios::kMidnightFlag), 0);
  b.m.advance_ticks(1);
  EXPECT_EQ(b.bda32(bios::kTickCount), 0u);
  EXPECT_EQ(b.bda8(bios::kMidnightFlag), 1);
  b.m.advance_ticks(2);
  Regs r;
  r.ax = 0x0000;
  const Regs first = b.call(0x1A, r);
  EXPECT_EQ(first.al(), 1);
  EXPECT_EQ(first.cx, 0);
  EXPECT_EQ(first.dx, 2);
  // The first read cleared the flag, so a second one no longer reports midnight.
  EXPECT_EQ(b.call(0x1A, r).al(), 0);
}

TEST(BiosClock, SetCountAndReadItBack) {
  BiosMachine b;
  b.boot_polling();
  Regs set;
  set.ax = 0x0100;
  // CX holds the high half of the count and DX the low: 0x00123456 plus 3 ticks reads back as
  // 0x0012 and 0x3459.
  set.cx = 0x0012;
  set.dx = 0x3456;
  b.call(0x1A, set);
  b.m.advance_ticks(3);
  Regs get;
  get.ax = 0x0000;
  const Regs r = b.call(0x1A, get);
  EXPECT_EQ(r.cx, 0x0012);
  EXPECT_EQ(r.dx, 0x3459);
}

TEST(BiosClock, RealTimeClockIsClockStartPlusVirtualTimeInBcd) {
  MachineSettings s = settings_for(Adapter::Vga);
  // Two seconds before the year ends, so one short step must carry through every field of time and
  // date.
  s.clock = ClockStart{1999, 12, 31, 23, 59, 58};
  BiosMachine b(s);
  b.boot_polling();
  Regs time, date;
  time.ax = 0x0200;
  date.ax = 0x0400;
  Regs r = b.call(0x1A, time);
  EXPECT_FALSE(r.cf());
  EXPECT_EQ(r.cx, 0x2359);
  EXPECT_EQ(r.dh(), 0x58);
  r = b.call(0x1A, date);
  EXPECT_EQ(r.cx, 0x1999);
  EXPECT_EQ(r.dx, 0x1231);
  // At about 18.2 ticks a second, 37 ticks are 2.03 seconds; 36 would be 1.98 and still show
  // 23:59:59.
  b.m.advance_ticks(37);  // a little over two seconds
  r = b.call(0x1A, time);
  EXPECT_EQ(r.cx, 0x0000);
  EXPECT_EQ(r.dh(), 0x00);
  r = b.call(0x1A, date);
  EXPECT_EQ(r.cx, 0x2000);
  EXPECT_EQ(r.dx, 0x0101);
  Regs set_rtc;
  set_rtc.ax = 0x0300;
  EXPECT_TRUE(b.call(0x1A, set_rtc).cf());
}

TEST(BiosTimer, IdleMachineRunsTenThousandTicksQuickly) {
  BiosMachine b;
  b.boot_polling();
  const std::uint32_t start = b.bda32(bios::kTickCount);
  const auto t0 = std::chrono::steady_clock::now();
  b.m.advance_ticks(10000);
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // The time is only printed; a slow host does not fail the test, a wrong count does.
  std::printf("idle machine, 10000 ticks: %.1f ms\n", ms);
  EXPECT_EQ(b.bda32(bios::kTickCount), start + 10000);
}

}  // namespace
}  // namespace quillbox::platform
