// The kernel's calls into DOS, the BIOS, the mouse driver and the interrupt controller, each a
// thin wrapper over the interrupt or port that does the work.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/dos_result.h"
#include "platform/dos_call.h"
#include "platform/machine.h"

namespace quillbox::kernel {

using platform::FarPtr;
using platform::Machine;
using platform::Regs;

// ---- DOS ----
using platform::dos_call;
FarPtr dos_get_vector(Machine& m, std::uint8_t n);                  // 35h
void dos_set_vector(Machine& m, std::uint8_t n, FarPtr handler);    // 25h
void dos_print(Machine& m, FarPtr dollar_text);                     // 09h
FarPtr dos_get_dta(Machine& m);                                     // 2Fh
void dos_set_dta(Machine& m, FarPtr dta);                           // 1Ah
std::uint16_t dos_get_psp(Machine& m);                              // 62h
void dos_set_psp(Machine& m, std::uint16_t psp);                    // 50h
bool dos_free(Machine& m, std::uint16_t segment);                   // 49h
bool dos_resize(Machine& m, std::uint16_t segment, std::uint16_t paragraphs);  // 4Ah
[[noreturn]] void dos_end_process(Machine& m, std::uint8_t code);   // 4Ch
// Handle calls: the result or the error code, as DOS reports it.
using pc::DosResult;
DosResult dos_open_read(Machine& m, FarPtr name);                  // 3Dh, mode 0
DosResult dos_create(Machine& m, FarPtr name);                     // 3Ch, attribute 0
DosResult dos_close(Machine& m, std::uint16_t handle);             // 3Eh
DosResult dos_read(Machine& m, std::uint16_t handle, FarPtr to, std::uint16_t count);       // 3Fh
DosResult dos_write(Machine& m, std::uint16_t handle, FarPtr from, std::uint16_t count);    // 40h
DosResult dos_delete(Machine& m, FarPtr name);                     // 41h

// ---- BIOS video ----
struct VideoState {
  std::uint8_t mode, page;
};
VideoState video_state(Machine& m);                                 // 0Fh
void video_set_mode(Machine& m, std::uint8_t mode);                 // 00h
void video_select_page(Machine& m, std::uint8_t page);              // 05h
void video_set_cursor(Machine& m, std::uint8_t page, std::uint8_t row, std::uint8_t column);  // 02h
void video_set_cursor_shape(Machine& m, std::uint8_t start, std::uint8_t end);                // 01h
void video_teletype(Machine& m, char c);                            // 0Eh

// ---- mouse driver ----
struct MouseExchange {
  FarPtr handler;
  std::uint16_t mask;
};
// Function 14h: puts `handler` with `mask` in and returns what was there.
MouseExchange mouse_exchange(Machine& m, FarPtr handler, std::uint16_t mask);

// ---- interrupt controller ----
// Masks IRQ 0 and IRQ 1 and returns the mask that was set before.
std::uint8_t mask_timer_and_keyboard(Machine& m);
void set_interrupt_mask(Machine& m, std::uint8_t mask);
void end_of_interrupt(Machine& m);

// Calls a previous handler as an interrupt would reach it and hands the caller back its own
// interrupt flag, so a chained handler never changes the interrupted code's IF.
void chain(Machine& m, FarPtr previous, Regs& r);

}  // namespace quillbox::kernel
