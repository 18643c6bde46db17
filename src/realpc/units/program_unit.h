// QX.EXE's program unit: the start-up image it runs once, then the program.
#pragma once

#include "kernel/kernel.h"

namespace quillbox::realpc {

// The kernel's start-up and the program's, in the start-up image, from DOS's process header
// `psp`: returns the program's entry (the kernel's process header is where the kernel's
// records went, the upper block when QX was loaded high). Returns only when the program is to
// go on to its main loop.
kernel::ProgramEntry start_up(platform::Machine& m, std::uint16_t psp);

// The program, in the program's context: it sleeps in the kernel and runs a pop-up each time the
// kernel switches it in. The process header stands in for its copy (the resident unit keeps it
// in place).
void run_program(platform::Machine& m, const kernel::ProgramEntry& entry);

}  // namespace quillbox::realpc
