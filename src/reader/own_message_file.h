// The user's own message file, which the reader, erase and print work on.
#pragma once

#include <string>

#include "startup/program.h"

namespace quillbox::reader {

using program::Program;

constexpr int kOwnFileHandle = 1;

// The message directory, the own user name and ".msg".
std::string own_message_file(Program& p);

// Closes the own message file if it is still open; a failing close is not reported, since the
// pop-up is given up anyway.
void close_own_message_file(Program& p);

// The own-message file trap: close the file if it is open and end the pop-up, silently.
[[noreturn]] void give_up_own_message_file(Program& p);

}  // namespace quillbox::reader
