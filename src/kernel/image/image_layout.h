// Where everything lies in the memory of a program built on the kernel, counted from the
// kernel's process header: on the virtual PC or in QX.EXE on a real PC, as the build names.
// The kernel reaches its records by the same names in both.
#pragma once

#if defined(QUILLBOX_REAL_PC)
#include "kernel/image/real_pc_image_layout.h"
#elif defined(QUILLBOX_VIRTUAL_PC)
#include "kernel/image/virtual_pc_image_layout.h"
#else
#error "the build names no machine: define QUILLBOX_VIRTUAL_PC or QUILLBOX_REAL_PC"
#endif
