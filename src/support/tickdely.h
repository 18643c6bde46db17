// TICKDELY: waiting a number of BIOS clock ticks (about 18.2 a second), idling between ticks.
#pragma once

#include <cstdint>

#include "pc/bios_data_area.h"
#include "platform/machine.h"

namespace quillbox::support {

using platform::Machine;

// The count goes back to 0 at midnight.
using pc::bios_data::kTicksPerDay;

// The BIOS clock count, read byte by byte.
std::uint32_t bios_tick_count(Machine& m);

// Ticks from one reading of the count to a later one. A later reading below the earlier one is the
// midnight wrap, so the day's remaining ticks are counted rather than a huge difference.
std::uint32_t ticks_between(std::uint32_t earlier, std::uint32_t later);

// Waits until `ticks` whole ticks have passed; 0 or less returns at once. Waits with interrupts on (as STI; HLT does) and puts the interrupt flag back.
// Elapsed ticks are summed change by change, so a wait across midnight is no longer than asked.
void tick_delay(Machine& m, std::int32_t ticks);

}  // namespace quillbox::support
