// SOUND: tones on the PC speaker through counter 2 of the interval timer and the speaker gate bits
// of port 61h. The speaker is switched on once, the tone changed any number of times (a sweep),
// and switched off at the end.
#pragma once

#include <cstdint>

#include "pc/ports.h"
#include "platform/function_ref.h"
#include "platform/machine.h"

namespace quillbox::support {

using platform::Machine;

void speaker_on(Machine& m);
// Loads the counter for `frequency` Hz; 0 does nothing. The speaker state is not touched. The
// divisor is the timer's input clock over the frequency as a 32-bit real holds it, worked out in
// whole numbers: the program must not need a coprocessor, which a 386 may lack.
void tone(Machine& m, std::uint16_t frequency);
void speaker_off(Machine& m);

// The start-up tune: up to fifteen falling sweeps, each starting higher. `key_waiting` is asked
// once after every sweep; it uses up a waiting key and answers true, which stops the tune.
void play_startup_tune(Machine& m, platform::FunctionRef<bool()> key_waiting);

}  // namespace quillbox::support
