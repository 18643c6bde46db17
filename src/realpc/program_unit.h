// QX.EXE's program unit: what its start-up hands the machine to once the kernel has started.
#pragma once

#include "kernel/kernel.h"

namespace quillbox::realpc {

// The program, in the program's context: it starts up, sleeps in the kernel and runs a pop-up
// each time the kernel switches it in. The process header stands in for its copy (the resident
// unit keeps it in place).
void run_program(platform::Machine& m, const kernel::ProgramEntry& entry);

}  // namespace quillbox::realpc
