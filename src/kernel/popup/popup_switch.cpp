// The switch into a pop-up and back. A pop-up runs nested inside the interrupted program's timer
// or idle interrupt: that context saves the machine state, hands the machine to the program's
// context (parked inside its sleep call) and waits there. When the program sleeps again, its
// context hands the machine back, and the interrupted context undoes every step and returns
// from the interrupt. Exactly one context runs at any moment.
#include "kernel/machine_calls.h"
#include "kernel/resident/resident.h"
#include "kernel/resident/sleeping_handlers.h"
#include "pc/bios_data_area.h"
#include "pc/interrupts.h"
#include "pc/ports.h"

namespace quillbox::kernel {

namespace {

using platform::kBiosDataSegment;

constexpr std::uint8_t kMouseSaveState = 0x16;
constexpr std::uint8_t kMouseRestoreState = 0x17;

// ---- the interrupted program's registers, kept on the kernel stack ----
// A word each, in the register image's order.
constexpr auto kSavedRegisterWords = static_cast<std::uint16_t>(platform::kRegsInImageOrder.size());

void push_registers(Machine& m, KernelState& s, const Regs& r) {
  auto sp = static_cast<std::uint16_t>(layout::kKernelStackTop - 2 * kSavedRegisterWords);
  s.set_kernel_stack_pointer(sp);
  for (const auto field : platform::kRegsInImageOrder) {
    m.memory().write16(s.segment(), sp, r.*field);
    sp = static_cast<std::uint16_t>(sp + 2);
  }
}

void pop_registers(Machine& m, KernelState& s, Regs& r) {
  std::uint16_t sp = s.kernel_stack_pointer();
  for (const auto field : platform::kRegsInImageOrder) {
    r.*field = m.memory().read16(s.segment(), sp);
    sp = static_cast<std::uint16_t>(sp + 2);
  }
  s.set_kernel_stack_pointer(layout::kKernelStackTop);
}

// ---- mouse ----
void mouse_state(Machine& m, const KernelState& s, std::uint8_t function) {
  Regs r;
  r.ax = function;
  r.es = s.mouse_state_buffer().segment;
  r.dx = s.mouse_state_buffer().offset;
  m.int_(pc::interrupt::kMouse, r);
}

// Return to sleep, steps 3-6: everything a pop-up that really ran has to undo.
void undo_switch_in(Machine& m, KernelState& s) {
  if (s.mouse_present()) park_mouse(m, s, MouseRecord::Program);
  restore_screen(m, s);
  s.set_saved_pic_mask(mask_timer_and_keyboard(m));
  swap_out(m, s);
  put_vector_set_in_force(m, s, VectorSet::Interrupted);
  set_interrupt_mask(m, s.saved_pic_mask());
  if (!s.busy_popup()) {
    dos_set_dta(m, s.interrupted_dta());
    dos_set_psp(m, s.interrupted_psp());
  }
}

// Return to sleep, steps 7-10, which a given-up pop-up joins.
void resume_interrupted(Machine& m, KernelState& s, Regs& r) {
  s.set_busy_popup(false);
  s.set_interrupted_psp(0);
  if (s.mouse_present()) {
    unpark_mouse(m, s, MouseRecord::Interrupted);
    mouse_state(m, s, kMouseRestoreState);
  }
  pop_registers(m, s, r);
  m.cli();
  r.ss = s.interrupted_stack_segment();
  r.sp = s.interrupted_stack_pointer();
  r.flags = s.interrupted_flags();
  s.set_idle_popup(false);
  s.set_popup_reason(0);
  s.set_settle_countdown(kSettleWhenDone);
  m.sti();
  s.set_popup_active(false);
}

}  // namespace

void park_mouse(Machine& m, KernelState& s, MouseRecord store_returned_as) {
  const MouseExchange old = mouse_exchange(m, entry_address(s.segment(), Entry::NullMouseHandler), s.mouse(MouseRecord::Null).mask);
  s.set_mouse(store_returned_as, MouseHandler{old.handler, old.mask});
}

void unpark_mouse(Machine& m, const KernelState& s, MouseRecord put_in) {
  const MouseHandler h = s.mouse(put_in);
  mouse_exchange(m, h.handler, h.mask);
}

void pop_up(Machine& m, std::uint16_t psp, Regs& r) {
  KernelState s(m.memory(), psp);
  m.cli();
  s.set_popup_active(true);
  s.set_retry_count(0);
  s.set_interrupted_stack(r.ss, r.sp, r.flags);
  m.sti();
  push_registers(m, s, r);

  if (s.mouse_present()) {
    mouse_state(m, s, kMouseSaveState);
    park_mouse(m, s, MouseRecord::Interrupted);
  }
  record_interrupted_video(m, s);
  if (s.disk_busy()) {
    s.set_busy_popup(true);
    m.trace(platform::TraceClass::Kernel, "busy pop-up: the disk is busy");
  }
  if (s.busy_popup() && s.swapping_active() && s.swap_mode() == SwapMode::Disk) {
    // Disk swapping needs DOS, and DOS is busy: the pop-up is given up.
    m.trace(platform::TraceClass::Kernel, "pop-up given up: disk swapping needs DOS");
    buzz(m);
    resume_interrupted(m, s, r);
    return;
  }
  if (!s.busy_popup()) {
    s.set_interrupted_dta(dos_get_dta(m));
    s.set_interrupted_psp(dos_get_psp(m));
    dos_set_psp(m, s.own_psp());
  }

  take_vector_set(m, s, VectorSet::Interrupted);
  s.set_saved_pic_mask(mask_timer_and_keyboard(m));
  put_vector_set_in_force(m, s, VectorSet::Program);
  // The kernel's critical-error handler answers for the whole pop-up; the interrupted program's
  // vector set, put back in force at the return to sleep, takes it away again.
  m.set_vector(pc::interrupt::kCriticalError, entry_address(psp, Entry::CriticalError));

  record_display_from_bios_data(m, s);
  s.set_previous(Hooked::FilteredDos, m.vector(pc::interrupt::kDos));
  m.set_vector(pc::interrupt::kDos, entry_address(psp, Entry::DosFilter));

  swap_in(m, s);
  set_interrupt_mask(m, s.saved_pic_mask());
  save_screen(m, s);
  if (s.mouse_present()) unpark_mouse(m, s, MouseRecord::Program);

  s.set_interrupted_context(m.current_fiber());
  s.set_program_switched_in(true);
  m.switch_to(s.program_context());

  // The program has called sleep again (return to sleep, steps 1 and 2 are done).
  undo_switch_in(m, s);
  resume_interrupted(m, s, r);
}

void return_to_sleep(Machine& m, std::uint16_t psp) {
  KernelState s(m.memory(), psp);
  take_vector_set(m, s, VectorSet::Program);
  set_vector_in_set(m, s, VectorSet::Program, pc::interrupt::kDos, s.previous(Hooked::FilteredDos));
  s.set_program_context(m.current_fiber());
  if (s.hot_key_popup()) clear_shift_state(m.memory());
  s.set_settle_countdown(kSettleWhileChanging);
  s.set_hot_key_popup(false);
  s.set_program_switched_in(false);
  m.switch_to(s.interrupted_context());
  // The next pop-up has switched the program in.
}

}  // namespace quillbox::kernel
