// The phone-message form: the window, the field ring and the fields that are not line-edited
// (URGENT, the six check boxes, the send-key wait).
#pragma once

#include "startup/program.h"

namespace quillbox::compose {

using program::Program;

// Puts the cursor where the interrupted program had it, a row or column below 1 taken as 1.
void place_cursor_at_application_position(Program& p);

// Esc in the form: the cursor goes back to the interrupted program's place and the pop-up ends.
[[noreturn]] void quit_the_form(Program& p);

// Gives the focus to `field` and moves it round the ring until the pop-up ends.
[[noreturn]] void run_field_ring(Program& p, int field);

}  // namespace quillbox::compose
