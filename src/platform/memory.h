// The first megabyte of the machine the program runs on: the virtual PC's in the host build,
// the real PC's in the DOS build. Both give what machine_interface.h asks of memory.
#pragma once

#if defined(QUILLBOX_REAL_PC)
#include "platform/real_pc_memory.h"
#elif defined(QUILLBOX_VIRTUAL_PC)
#include "platform/virtual_pc_memory.h"
#else
#error "the build names no machine: define QUILLBOX_VIRTUAL_PC or QUILLBOX_REAL_PC"
#endif
