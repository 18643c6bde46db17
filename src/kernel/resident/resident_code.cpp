// The kernel's code at its entry points in the resident part: each vector the kernel sets
// points at one of these addresses inside its own memory block.
#include "kernel/machine_calls.h"
#include "kernel/resident/resident.h"
#include "kernel/resident/sleeping_handlers.h"

namespace quillbox::kernel {

namespace {

// Interrupts the kernel passes straight on, with interrupts enabled.
void pass_through(Machine& m, std::uint16_t psp, Hooked which, Regs& r) {
  m.sti();
  chain(m, KernelState(m.memory(), psp).previous(which), r);
}

}  // namespace

void install_resident_code(Machine& m, std::uint16_t psp) {
  const auto put = [&](Entry e, const char* name, platform::NativeCode code) {
    m.install_code(entry_address(psp, e), name, std::move(code));
  };
  put(Entry::Timer, "kernel timer", [psp](Machine& mm, Regs& r) { timer_handler(mm, psp, r); });
  put(Entry::Keyboard, "kernel keyboard", [psp](Machine& mm, Regs& r) { keyboard_handler(mm, psp, r); });
  put(Entry::Disk, "kernel disk", [psp](Machine& mm, Regs& r) { disk_handler(mm, psp, r); });
  put(Entry::AbsoluteRead, "kernel absolute read",
      [psp](Machine& mm, Regs& r) { absolute_disk_handler(mm, psp, r, false); });
  put(Entry::AbsoluteWrite, "kernel absolute write",
      [psp](Machine& mm, Regs& r) { absolute_disk_handler(mm, psp, r, true); });
  put(Entry::Idle, "kernel idle", [psp](Machine& mm, Regs& r) { idle_handler(mm, psp, r); });
  put(Entry::Terminate, "kernel terminate",
      [psp](Machine& mm, Regs& r) { pass_through(mm, psp, Hooked::Terminate, r); });
  put(Entry::PrintScreen, "kernel print screen",
      [psp](Machine& mm, Regs& r) { pass_through(mm, psp, Hooked::PrintScreen, r); });
  put(Entry::Dos, "kernel DOS pass-through", [psp](Machine& mm, Regs& r) { pass_through(mm, psp, Hooked::Dos, r); });
  put(Entry::KeyboardService, "kernel keyboard service",
      [psp](Machine& mm, Regs& r) { keyboard_service_handler(mm, psp, r); });
  put(Entry::System, "kernel system services",
      [psp](Machine& mm, Regs& r) { pass_through(mm, psp, Hooked::System, r); });
  put(Entry::KernelInterrupt, "kernel interrupt 66h",
      [psp](Machine& mm, Regs& r) { kernel_interrupt_handler(mm, psp, r); });
  put(Entry::CtrlBreak, "kernel Ctrl-Break", [](Machine& mm, Regs& r) { ctrl_break_handler(mm, r); });
  put(Entry::CriticalError, "kernel critical error", [psp](Machine& mm, Regs& r) {
    KernelState s(mm.memory(), psp);
    critical_error_handler(s, r);
  });
  put(Entry::DosFilter, "kernel DOS filter", [psp](Machine& mm, Regs& r) {
    KernelState s(mm.memory(), psp);
    dos_filter(mm, s, r);
  });
  put(Entry::NullMouseHandler, "kernel null mouse handler", [](Machine&, Regs&) {});
}

void remove_resident_code(Machine& m, std::uint16_t psp) {
  for (int e = 0; e < static_cast<int>(Entry::Count); ++e) m.remove_code(entry_address(psp, static_cast<Entry>(e)));
}

}  // namespace quillbox::kernel
