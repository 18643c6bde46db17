// How a pop-up ends before its cycle is done, the one non-local exit of the message program.
//
// end_the_popup tidies up (files closed, the end colours, the form values reset, the own-message
// keys offered again) and leaves for run_guarded (core/failure_traps.h), the only place that
// catches it; run_guarded then returns StretchEnd::PopupEnded to the pop-up cycle, which sleeps
// again. A failure trap that ends the pop-up goes the same way. The exit is the console's exit to
// its guarded stretch (console/failure_catch.h): an exception on the host, a jump back to the
// context run_guarded saved on DOS. So nothing between may own a resource that only unwinding
// would release: what a stretch opens, it keeps in the data segment, where the exit finds it.
#pragma once

#include "core/program.h"

namespace quillbox::program {

constexpr int kEndColourForeground = 14;
constexpr int kEndColourBackground = 2;

// The single common exit of every pop-up. Does not return. The form values keep what they hold
// while a note is kept (a send of it failed).
[[noreturn]] void end_the_popup(Program& p);

// Gives every form value its reset value.
void reset_form_values(Program& p);

// Puts the cursor where the interrupted program had it, a row or column below 1 taken as 1.
void place_cursor_at_application_position(Program& p);

}  // namespace quillbox::program
