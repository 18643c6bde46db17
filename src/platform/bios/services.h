// The BIOS's interrupt services, one per file, and the keyboard buffer they share.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/machine.h"

namespace quillbox::platform::bios {

void timer_interrupt(Machine& m, Regs& r);         // INT 08h
void keyboard_interrupt(Machine& m, Regs& r);      // INT 09h
void video_service(Machine& m, Regs& r);           // INT 10h
void equipment_service(Machine& m, Regs& r);       // INT 11h
void memory_size_service(Machine& m, Regs& r);     // INT 12h
void disk_service(Machine& m, Regs& r);            // INT 13h
void system_service(Machine& m, Regs& r);          // INT 15h
void keyboard_service(Machine& m, Regs& r);        // INT 16h
void printer_service(Machine& m, Regs& r);         // INT 17h
void clock_service(Machine& m, Regs& r);           // INT 1Ah
void print_screen_service(Machine& m, Regs& r);    // INT 05h

// Sets the data area's clock count from the machine's clock start (ticks since midnight).
void initialise_clock_count(Machine& m);
// Sets video mode `mode` as INT 10h function 00h does; bit 7 keeps the screen's contents.
void set_video_mode(Machine& m, std::uint8_t mode);

// The circular keyboard buffer at 0040:001E-003D.
namespace key_buffer {
// Stores a key word at the tail; false (and nothing stored) when the buffer is full.
bool store(Memory& mem, std::uint16_t key_word);
std::optional<std::uint16_t> peek(const Memory& mem);
std::optional<std::uint16_t> take(Memory& mem);
void flush(Memory& mem);
std::uint16_t next_slot(std::uint16_t slot);
}  // namespace key_buffer

}  // namespace quillbox::platform::bios
