// What the first key of a pop-up can do with the user's own message file: read, erase, print.
#pragma once

#include "core/program.h"

namespace quillbox::program {

// Returns only after the end of the file, with the end request set.
void run_message_reader(Program& p);
void erase_own_messages(Program& p);
// Returns at the end of the file; a key or a failure ends the pop-up.
void print_own_messages(Program& p);

}  // namespace quillbox::program
