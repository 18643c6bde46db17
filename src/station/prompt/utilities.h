// Small programs for trying the system from the prompt: REMOVE asks a resident copy to remove
// itself, BUSY keeps DOS busy inside one long call, FILLMEM holds all free memory under a
// pattern and reports what changed behind its back.
#pragma once

#include "platform/dos/services/programs.h"

namespace quillbox::station {

using platform::Machine;
using platform::dos::ProcessStart;

void run_remove(Machine& m, const ProcessStart& start);
void run_busy(Machine& m, const ProcessStart& start);
void run_fillmem(Machine& m, const ProcessStart& start);

}  // namespace quillbox::station
