// The programs a station's DOS can start besides the message program: the command interpreter
// and the utilities.
#pragma once

#include "platform/dos/services/programs.h"

namespace quillbox::station {

// Adds COMMAND, REMOVE, BUSY and FILLMEM.
void register_station_programs(platform::dos::ProgramRegistry& programs);

// Everything a station runs: the programs above and the message program QX.
platform::dos::ProgramRegistry station_registry();

}  // namespace quillbox::station
