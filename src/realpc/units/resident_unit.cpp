// The resident unit of QX.EXE: the kernel's handlers behind its code slots (resident_slots.asm),
// called by the entry stubs with the slot's entry number, and the kernel's records, which lie in
// the unit at the offsets of the real PC's image layout. The unit's code, data and stack segment
// is the kernel's process header: its own segment is the kernel's.
#include <cstddef>

#include "kernel/resident/resident.h"
#include "kernel/resident/sleeping_handlers.h"

namespace quillbox::kernel {

// What resident_slots.asm assumes of the kernel's headers.
static_assert(layout::kResidentCode == 0x0100 && layout::kCodeSlotBytes == 8 && layout::kState == 0x0180);
static_assert(offsetof(KernelStateLayout, previous) == 0x00A0);
static_assert(static_cast<int>(Entry::Count) == 16 && static_cast<int>(Entry::Terminate) == 6 &&
              static_cast<int>(Entry::PrintScreen) == 7 && static_cast<int>(Entry::Dos) == 8 &&
              static_cast<int>(Entry::System) == 10 && static_cast<int>(Entry::NullMouseHandler) == 15);
static_assert(static_cast<int>(Hooked::Terminate) == 6 && static_cast<int>(Hooked::PrintScreen) == 7 &&
              static_cast<int>(Hooked::Dos) == 8 && static_cast<int>(Hooked::System) == 10);

// The slots are assembled in place and go with the unit's memory.
void remove_resident_code(Machine&, std::uint16_t) {}

}  // namespace quillbox::kernel

namespace {

// The kernel's records from the state record on, zero when DOS loads the unit.
[[gnu::section(".records"), gnu::used]] std::uint8_t kernel_records[quillbox::kernel::layout::kRecordsEnd -
                                                                    quillbox::kernel::layout::kState];

std::uint16_t own_segment() {
  std::uint16_t ds;
  asm("movw %%ds, %0" : "=r"(ds));
  return ds;
}

}  // namespace

// The entry stubs pass the entry number in EAX and the register image in EDX.
extern "C" int resident_dispatch(unsigned entry, quillbox::platform::Regs* registers) {
  using namespace quillbox::kernel;
  Machine& m = quillbox::platform::real_pc();
  const std::uint16_t psp = own_segment();
  Regs& r = *registers;
  switch (static_cast<Entry>(entry)) {
    case Entry::Timer: timer_after_chain(m, psp, r); break;  // the slot has chained
    case Entry::Keyboard: keyboard_handler(m, psp, r); break;
    case Entry::Disk: disk_handler(m, psp, r); break;
    case Entry::AbsoluteRead: absolute_disk_handler(m, psp, r, false); break;
    case Entry::AbsoluteWrite: absolute_disk_handler(m, psp, r, true); break;
    case Entry::Idle: idle_after_chain(m, psp, r); break;
    case Entry::KeyboardService: keyboard_service_handler(m, psp, r); break;
    case Entry::KernelInterrupt: kernel_interrupt_handler(m, psp, r); break;
    case Entry::CtrlBreak: ctrl_break_handler(m, r); break;
    case Entry::CriticalError: {
      KernelState s(m.memory(), psp);
      critical_error_handler(s, r);
      break;
    }
    case Entry::DosFilter: {
      KernelState s(m.memory(), psp);
      dos_filter(m, s, r);
      break;
    }
    default: m.stop("QX: a code slot without a handler\r\n");
  }
  return m.take_leave_flags_request() ? 1 : 0;
}
