// Switching the virtual PC off as a user would before switching a PC off: Esc out of a pop-up
// (and out of a notice in it), the line at the prompt cancelled, EXIT (twice, for a secondary
// interpreter), which has the resident program removed before the primary interpreter switches
// the machine off. Keys still waiting are the user's and go. Bounded in PC time: a PC that never
// gets there is left.
#pragma once

#include "platform/machine.h"
#include "station/terminal/input/key_feeder.h"

namespace quillbox::station {

void switch_off_as_a_user_would(platform::Machine& m, KeyFeeder& feeder);

}  // namespace quillbox::station
