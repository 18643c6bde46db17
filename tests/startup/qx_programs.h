// What DOS can start in the tests of the program as a whole: QX, and the tests' command
// interpreter and utilities unless a test brings programs of its own.
#pragma once

#include "fixtures/test_shell.h"
#include "startup/message_program.h"

namespace quillbox::testing {

inline platform::dos::ProgramRegistry with_qx(platform::dos::ProgramRegistry programs = test_shell_programs()) {
  program::register_message_program(programs);
  return programs;
}

}  // namespace quillbox::testing
