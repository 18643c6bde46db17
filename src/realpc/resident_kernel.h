// The resident kernel's pieces on a real PC that start-up and the pop-up share.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace quillbox::realpc {

// The segment the kernel's records are counted from (set once at start-up).
extern std::uint16_t kernel_records;

// The kernel's sleeping handlers as code for the entry stubs.
void timer_entry(platform::Machine& m, platform::Regs& r);
void keyboard_entry(platform::Machine& m, platform::Regs& r);
void disk_entry(platform::Machine& m, platform::Regs& r);
void idle_entry(platform::Machine& m, platform::Regs& r);

}  // namespace quillbox::realpc
