// The handlers the kernel hooks while the program sleeps, and the few it adds during a pop-up.
// Each receives the kernel's PSP segment (its code segment) and the interrupt's registers.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace quillbox::kernel {

using platform::Machine;
using platform::Regs;

void timer_handler(Machine& m, std::uint16_t psp, Regs& r);             // 08h
void keyboard_handler(Machine& m, std::uint16_t psp, Regs& r);          // 09h
void disk_handler(Machine& m, std::uint16_t psp, Regs& r);              // 13h
void absolute_disk_handler(Machine& m, std::uint16_t psp, Regs& r, bool write);  // 25h, 26h
void idle_handler(Machine& m, std::uint16_t psp, Regs& r);              // 28h
void keyboard_service_handler(Machine& m, std::uint16_t psp, Regs& r);  // 16h
void kernel_interrupt_handler(Machine& m, std::uint16_t psp, Regs& r);  // 66h
void ctrl_break_handler(Machine& m, Regs& r);                           // 1Bh, during a pop-up

// The timer's and the idle interrupt's handlers pass the interrupt on first, then do their own
// work: this part, for a code slot that has called the previous handler itself.
void timer_after_chain(Machine& m, std::uint16_t psp, Regs& r);
void idle_after_chain(Machine& m, std::uint16_t psp, Regs& r);

// The BIOS shift-state bytes as a hot key's shift value.
std::uint16_t current_shift_value(const platform::Memory& mem);
// Releases Alt, Ctrl and both Shifts in the BIOS shift-state bytes.
void clear_shift_state(platform::Memory& mem);

}  // namespace quillbox::kernel
