// The kernel's resident machinery, shared by its modules: where each handler's code lies, and the
// routines that start-up, installation, the handlers, the pop-up and removal call one another by.
#pragma once

#include <cstdint>

#include "kernel/image/image_layout.h"
#include "kernel/kernel_state.h"
#include "platform/dos_call.h"
#include "platform/machine.h"

namespace quillbox::kernel {

using platform::Machine;
using platform::Regs;

// CLI, the work, then the interrupt flag as it was (PUSHF; CLI ... POPF).
template <typename Work>
void with_interrupts_off(Machine& m, Work work) {
  const std::uint16_t image = m.flags_image();
  m.cli();
  work();
  m.restore_interrupt_flag(image);
}

// Entry points of the kernel's code in its resident part, one code slot each.
enum class Entry : std::uint8_t {
  Timer,
  Keyboard,
  Disk,
  AbsoluteRead,
  AbsoluteWrite,
  Idle,
  Terminate,
  PrintScreen,
  Dos,
  KeyboardService,
  System,
  KernelInterrupt,
  CtrlBreak,
  CriticalError,
  DosFilter,
  NullMouseHandler,
  Count
};

inline FarPtr entry_address(std::uint16_t kernel_psp, Entry e) {
  return FarPtr{kernel_psp, static_cast<std::uint16_t>(layout::kResidentCode + layout::kCodeSlotBytes * static_cast<int>(e))};
}

// The kernel's own critical-error handler in force while the scope lives: a drive that fails
// makes the call fail instead of DOS asking the user.
inline platform::CriticalErrorScope kernel_answers_critical_errors(Machine& m, const KernelState& s) {
  return platform::CriticalErrorScope(m, entry_address(s.segment(), Entry::CriticalError));
}

// Puts the kernel's native code at its entry points (once, at start-up) and takes it away
// again when the kernel's memory is given back.
void install_resident_code(Machine& m, std::uint16_t kernel_psp);

// The kernel's start-up for the kernel whose records are counted from `kernel_psp` (its own
// process header on the virtual PC), run by the process `own_psp`: the state initialised, the
// fixed texts, the handlers' code by `install_code`, the adapter, the vectors it chains to, the
// mouse, the DOS version (too old ends the process), the load-time vector set and expanded memory.
void start_kernel(Machine& m, std::uint16_t kernel_psp, std::uint16_t own_psp,
                  void (*install_code)(Machine&, std::uint16_t));
void remove_resident_code(Machine& m, std::uint16_t kernel_psp);

// ---- vector sets ----
enum class VectorSet : std::uint8_t { LoadTime, Program, Interrupted };
void take_vector_set(Machine& m, const KernelState& s, VectorSet which);
void put_vector_set_in_force(Machine& m, const KernelState& s, VectorSet which);
// The entry for interrupt n inside a saved set.
void set_vector_in_set(Machine& m, const KernelState& s, VectorSet which, std::uint8_t n, FarPtr handler);

// ---- pop-up and return (interrupt context) ----
// Runs a pop-up from inside the timer or idle handler of the interrupted program and comes back
// when the program has slept again (or at once when the pop-up is given up).
void pop_up(Machine& m, std::uint16_t kernel_psp, Regs& interrupted);
// The program's side of a return to sleep: saves its context and hands the machine back to the
// interrupted program; comes back at the next pop-up.
void return_to_sleep(Machine& m, std::uint16_t kernel_psp);

// ---- screen ----
// The interrupted program's video mode, page, cursor and page start, and the display adapter's
// segment, status port and cursor byte as the BIOS data area gives them.
void record_interrupted_video(Machine& m, KernelState& s);
void record_display_from_bios_data(Machine& m, KernelState& s);
void save_screen(Machine& m, const KernelState& s);
void restore_screen(Machine& m, const KernelState& s);

// ---- sound ----
void buzz(Machine& m);

// ---- mouse ----
void park_mouse(Machine& m, KernelState& s, MouseRecord store_returned_as);  // null handler in
void unpark_mouse(Machine& m, const KernelState& s, MouseRecord put_in);

// ---- removal (inside interrupt 66h, on behalf of the calling process) ----
[[noreturn]] void remove_resident_copy(Machine& m, std::uint16_t kernel_psp);

// ---- DOS services during a pop-up ----
void dos_filter(Machine& m, KernelState& s, Regs& r);
void critical_error_handler(KernelState& s, Regs& r);
std::uint8_t refusal_code(std::uint8_t function);

// ---- swapping ----
// Whole size: paragraphs from the kernel's PSP to the end of the program's memory.
std::uint16_t whole_paragraphs(const KernelState& s);
// Number of pages an expanded-memory swap of the current whole size needs.
std::uint16_t ems_pages_needed(const KernelState& s);
void detect_expanded_memory(Machine& m, KernelState& s);
// Installation step 11: sets the resident size and writes the program to its swap medium.
void prepare_swap_at_installation(Machine& m, KernelState& s);
// Writes the program's memory to its swap medium, as the first pop-up swaps it in (part of
// step 11; the real PC's binding writes it again once the program's context has parked there).
void write_program_image(Machine& m, KernelState& s);
void swap_in(Machine& m, KernelState& s);
void swap_out(Machine& m, KernelState& s);
// Removal: deletes both swap files or releases the expanded-memory handle.
void release_swap_medium(Machine& m, KernelState& s);
// The swap failure: message, then the ending that fits the moment. Does not return.
[[noreturn]] void swap_failure(Machine& m, KernelState& s);

}  // namespace quillbox::kernel
