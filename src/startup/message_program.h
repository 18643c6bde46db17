// "QX" among the programs DOS can start.
#pragma once

#include "platform/dos/services/programs.h"

namespace quillbox::program {

// Adds "QX" to the programs DOS can start.
void register_message_program(platform::dos::ProgramRegistry& programs);

}  // namespace quillbox::program
