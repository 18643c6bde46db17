// The machine the program runs on: the virtual PC in the host build, the real PC in the DOS
// build (QX.EXE). Each build's targets name theirs; both give what machine_interface.h asks.
#pragma once

#if defined(QUILLBOX_REAL_PC)
#include "platform/real_pc_machine.h"
#elif defined(QUILLBOX_VIRTUAL_PC)
#include "platform/virtual_pc_machine.h"
#else
#error "the build names no machine: define QUILLBOX_VIRTUAL_PC or QUILLBOX_REAL_PC"
#endif
