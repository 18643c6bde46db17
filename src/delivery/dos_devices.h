// The character devices DOS has at this moment, learnt from its device chain as any program can.
#pragma once

#include <string_view>

#include "platform/machine.h"

namespace quillbox::delivery {

// Whether DOS would take `name` for one of its character devices: the part before any dot, its
// first eight characters upper-cased, matched against the devices every DOS has (CON, AUX, PRN,
// NUL, COM1-COM4, LPT1-LPT3, CLOCK$) and the name of every character device in the chain that
// starts at NUL in DOS's list of lists (INT 21h function 52h). Drivers installed after DOS (the
// expanded-memory manager's EMMXXXX0) are in the chain too.
bool is_dos_device(platform::Machine& m, std::string_view name);

}  // namespace quillbox::delivery
