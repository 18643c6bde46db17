// The kernel's start-up for QX.EXE on a real PC, run from the start-up image before the
// program's start-up: the resident unit moved to upper memory when the user loads QX high, the
// kernel's examination of the machine, and the kernel's copy of the process header made ready.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace quillbox::realpc {

// From DOS's process header `psp` (the resident unit right behind it, the program unit after
// that): returns the kernel's process header, the upper block or `psp`.
std::uint16_t start_kernel_from(platform::Machine& m, std::uint16_t psp);

}  // namespace quillbox::realpc
