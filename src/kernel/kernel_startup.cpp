// The kernel's start-up up to the program's: the state record set up, the fixed texts, the
// handlers' code in place, the adapter, the mouse driver, the DOS version and expanded memory
// examined and the load-time vector set taken. The virtual PC's program image
// (resident_program_image.cpp) and the real PC's start-up image both begin with it.
#include "kernel/kernel.h"
#include "kernel/machine_calls.h"
#include "kernel/resident/resident.h"
#include "pc/dos_functions.h"
#include "pc/interrupts.h"

namespace quillbox::kernel {

namespace {

constexpr std::uint8_t kMinimumDosMajor = 3;
constexpr std::uint16_t kNullHandlerMask = 0x1F;
void write_fixed_texts(Machine& m, const KernelState& s) {
  m.memory().write_asciiz(s.segment(), layout::kRemovalText, "removed from memory.$");
  m.memory().write_asciiz(s.segment(), layout::kDeviceNameText, "EMMXXXX0");
  m.memory().write_asciiz(s.segment(), layout::kVersionText, "DOS 3.00 or later required\a$");
}

// EGA information: an EGA or later changes BL; such an adapter never shows snow.
void examine_adapter(Machine& m, KernelState& s) {
  Regs r;
  r.set_ah(0x12);
  r.bx = 0x0010;
  m.int_(pc::interrupt::kVideo, r);
  if (r.bl() != 0x10) s.set_no_retrace(true);
}

// Reads the mouse handler in force without changing it: exchanges the null handler in, then
// what that returned back in.
void examine_mouse(Machine& m, KernelState& s) {
  const FarPtr null_handler = entry_address(s.segment(), Entry::NullMouseHandler);
  s.set_mouse(MouseRecord::Null, MouseHandler{null_handler, kNullHandlerMask});
  if (dos_get_vector(m, pc::interrupt::kMouse).is_null()) return;
  Regs reset;
  reset.ax = 0x0000;
  m.int_(pc::interrupt::kMouse, reset);
  if (reset.ax == 0) return;
  s.set_mouse_present(true);
  const MouseExchange load_time = mouse_exchange(m, null_handler, kNullHandlerMask);
  mouse_exchange(m, load_time.handler, load_time.mask);
  s.set_mouse(MouseRecord::LoadTime, MouseHandler{load_time.handler, load_time.mask});
}

bool dos_version_sufficient(Machine& m, KernelState& s) {
  const Regs r = dos_call(m, pc::dos_function::kGetVersion);
  s.set_dos_major(r.al());
  return r.al() >= kMinimumDosMajor;
}

}  // namespace

void start_kernel(Machine& m, std::uint16_t psp, std::uint16_t own_psp, void (*install_code)(Machine&, std::uint16_t)) {
  KernelState s(m.memory(), psp);
  s.initialise();
  write_fixed_texts(m, s);
  install_code(m, psp);

  examine_adapter(m, s);
  s.set_previous(Hooked::Kernel, dos_get_vector(m, kKernelInterrupt));
  s.set_previous(Hooked::KeyboardService, dos_get_vector(m, pc::interrupt::kKeyboardService));
  s.set_previous(Hooked::System, dos_get_vector(m, pc::interrupt::kSystem));
  examine_mouse(m, s);
  s.set_own_psp(own_psp);
  if (!dos_version_sufficient(m, s)) {
    dos_print(m, s.at(layout::kVersionText));
    dos_end_process(m, 0);
  }
  take_vector_set(m, s, VectorSet::LoadTime);
  detect_expanded_memory(m, s);
}

}  // namespace quillbox::kernel
