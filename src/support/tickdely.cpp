/*
 * Measures waits against the BIOS tick count: the delay loop polls the count, adds each change to
 * a running sum and halts the machine between polls.
 */
#include "support/tickdely.h"

namespace quillbox::support {

std::uint32_t bios_tick_count(Machine& m) {
  const auto& mem = m.memory();
  const std::uint32_t b0 = mem.read8(platform::kBiosDataSegment, pc::bios_data::kTickCount);
  const std::uint32_t b1 = mem.read8(platform::kBiosDataSegment, pc::bios_data::kTickCount + 1);
  const std::uint32_t b2 = mem.read8(platform::kBiosDataSegment, pc::bios_data::kTickCount + 2);
  const std::uint32_t b3 = mem.read8(platform::kBiosDataSegment, pc::bios_data::kTickCount + 3);
  return b0 + 256 * b1 + 65536 * (b2 + 256 * b3);
}

std::uint32_t ticks_between(std::uint32_t earlier, std::uint32_t later) {
  if (later >= earlier) return later - earlier;
  // A reading at or above kTicksPerDay contributes 0, because the unsigned subtraction would
  // otherwise wrap to a huge value.
  const std::uint32_t rest_of_day = earlier < kTicksPerDay ? kTicksPerDay - earlier : 0;
  return rest_of_day + later;
}

void tick_delay(Machine& m, std::int32_t ticks) {
  if (ticks <= 0) return;
  const std::uint16_t flags = m.flags_image();
  m.sti();
  std::uint32_t previous = bios_tick_count(m);
  std::uint32_t elapsed = 0;
  for (;;) {
    const std::uint32_t now = bios_tick_count(m);
    elapsed += ticks_between(previous, now);
    previous = now;
    // Tested before the halt, so a sum that is already enough doesn't wait for another interrupt.
    if (elapsed >= static_cast<std::uint32_t>(ticks)) break;
    m.halt();
  }
  m.restore_interrupt_flag(flags);
}

}  // namespace quillbox::support
