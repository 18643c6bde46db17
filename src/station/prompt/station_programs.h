// The programs a station's DOS can start besides the message program: the command interpreter
// and the utilities.
#pragma once

#include "platform/dos/services/programs.h"

namespace quillbox::station {

// Adds COMMAND, REMOVE, BUSY and FILLMEM.
void register_station_programs(platform::dos::ProgramRegistry& programs);

// Which message program a station runs: the one built into the station, or QX.EXE from its C:
// on the x86 core (then no built-in QX stands in its way when DOS looks for QX).
enum class MessageProgram { Host, Dos };

// Everything a station runs: the programs above and, for the host build, the message program QX.
platform::dos::ProgramRegistry station_registry(MessageProgram program = MessageProgram::Host);

}  // namespace quillbox::station
