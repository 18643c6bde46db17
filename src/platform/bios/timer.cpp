// INT 08h: the timer tick. Counts the clock, starts it again at midnight, calls the user tick
// interrupt 1Ch, then ends the interrupt at the controller.
#include "platform/bios/data_area.h"
#include "platform/bios/services.h"
#include "pc/interrupts.h"

namespace quillbox::platform::bios {

namespace {
constexpr std::uint8_t kUserTickVector = pc::interrupt::kUserTick;
constexpr std::uint32_t kSecondsPerDay = 86400;
}  // namespace

void initialise_clock_count(Machine& m) {
  const ClockStart& c = m.clock_start();
  const std::uint64_t seconds = static_cast<std::uint64_t>(c.hour) * 3600 + c.minute * 60 + c.second;
  const auto ticks = static_cast<std::uint32_t>(seconds * kTicksPerDay / kSecondsPerDay);
  m.memory().write32(kDataSegment, kTickCount, ticks);
  m.memory().write8(kDataSegment, kMidnightFlag, 0);
}

void timer_interrupt(Machine& m, Regs&) {
  Memory& mem = m.memory();
  std::uint32_t count = mem.read32(kDataSegment, kTickCount) + 1;
  if (count >= kTicksPerDay) {
    count = 0;
    mem.write8(kDataSegment, kMidnightFlag, 1);
  }
  mem.write32(kDataSegment, kTickCount, count);
  Regs user;
  m.int_(kUserTickVector, user);
  m.out(kPicCommandPort, kNonSpecificEoi);
}

}  // namespace quillbox::platform::bios
