// The pop-up cycle: the endless main loop around sleep, and what is set up at every wake-up.
#pragma once

namespace quillbox::program {

struct Program;

// One round of the main loop: show the cursor, sleep until the next pop-up, take the
// application cursor position, hide the cursor, and act on the status. Returns after a busy
// pop-up; a normal pop-up shows the form and sends or quits as it ends, through end the pop-up.
void run_popup_cycle(Program& p);

// The main loop: pop-up cycles, each guarded by the trap routines, for the resident life.
[[noreturn]] void run_main_loop(Program& p);

// The window attributes by the attribute rule from the main background colour.
void work_out_window_attributes(Program& p);

}  // namespace quillbox::program
