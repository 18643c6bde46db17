// The sleeping handlers: hot-key recognition on 09h, the pop-up decisions of the timer and the
// DOS idle interrupt, the disk-busy flag, the keyboard service and the kernel interrupt.
#include "kernel/resident/sleeping_handlers.h"

#include <optional>

#include "kernel/machine_calls.h"
#include "kernel/resident/resident.h"
#include "platform/address.h"
#include "pc/bios_data_area.h"

namespace quillbox::kernel {

namespace {

using platform::kBiosDataSegment;
using platform::Memory;

constexpr std::uint8_t kHotKeyReasonFirst = 6;
constexpr std::uint8_t kHotKeyReasonBase = 99;  // entry n >= 2 gives 99 + n

std::uint16_t read_bda(const Memory& mem, std::uint16_t off) { return mem.read16(kBiosDataSegment, off); }

struct KeyBufferEnds {
  std::uint16_t head, tail;
};
// The key buffer's head and tail in one read, so that no keyboard interrupt comes between them.
static_assert(pc::bios_data::kKeyBufferTail == pc::bios_data::kKeyBufferHead + 2);
KeyBufferEnds key_buffer_ends(const Memory& mem) {
  const std::uint32_t both = mem.read32(kBiosDataSegment, pc::bios_data::kKeyBufferHead);
  return {static_cast<std::uint16_t>(both), static_cast<std::uint16_t>(both >> 16)};
}

std::uint16_t slot_before(std::uint16_t slot) {
  return slot == pc::bios_data::kKeyBufferFirst ? pc::bios_data::kKeyBufferLast : static_cast<std::uint16_t>(slot - 2);
}

std::uint16_t slot_after(std::uint16_t slot) {
  return slot == pc::bios_data::kKeyBufferLast ? pc::bios_data::kKeyBufferFirst : static_cast<std::uint16_t>(slot + 2);
}

// The first hot-key entry matching this shift value and the key just stored, if any.
std::optional<int> matching_hot_key(const Memory& mem, const KernelState& s, std::uint16_t shift) {
  const std::uint16_t head = read_bda(mem, pc::bios_data::kKeyBufferHead);
  const std::uint16_t tail = read_bda(mem, pc::bios_data::kKeyBufferTail);
  for (int entry = 1; entry <= s.hot_keys_in_use() && entry <= kHotKeyEntries; ++entry) {
    if (s.hot_key_shift(entry) != shift) continue;
    const std::uint8_t scan = s.hot_key_scan(entry);
    if (scan == 0) return entry;
    if (head == tail) continue;
    const std::uint16_t last_key = read_bda(mem, slot_before(tail));
    if ((last_key >> 8) == scan) return entry;
  }
  return std::nullopt;
}

std::uint8_t reason_for(int entry) {
  return static_cast<std::uint8_t>(entry == 1 ? kHotKeyReasonFirst : kHotKeyReasonBase + entry);
}

// InDOS 0 and no critical error being handled: DOS may be entered. DOS lowers InDOS while it
// waits in its critical-error handler and raises the byte in front of it instead; a pop-up then
// would re-enter DOS from inside that handler, so the flag counts as DOS busy.
std::uint8_t in_dos(const Memory& mem, const KernelState& s) {
  const FarPtr flag = s.in_dos_flag();
  return mem.read8(flag.segment, flag.offset);
}
bool critical_error_in_progress(const Memory& mem, const KernelState& s) {
  const FarPtr flag = s.in_dos_flag();
  return mem.read8(flag.segment, static_cast<std::uint16_t>(flag.offset - 1)) != 0;
}

// Functions 00h and 01h with a key in the buffer at `head`: the key, taken out by 00h.
[[gnu::noinline]] void hand_over_key(Memory& mem, std::uint16_t head, std::uint8_t function, Regs& r) {
  std::uint16_t key = read_bda(mem, head);
  if ((key & 0xFF) == 0xE0) key = static_cast<std::uint16_t>(key & 0xFF00);
  r.ax = key;
  if (function == 0x01) {
    r.set_zf(false);
  } else {
    mem.write16(kBiosDataSegment, pc::bios_data::kKeyBufferHead, slot_after(head));
  }
}

// Function 00h with the buffer empty: the previous handler waits for the key.
[[gnu::noinline]] void wait_for_a_key(Machine& m, std::uint16_t psp, Regs& r) {
  chain(m, KernelState(m.memory(), psp).previous(Hooked::KeyboardService), r);
  r.set_zf(false);
}

// A pop-up waits for the tick on which DOS is free; past the retry limit it comes up busy.
// The pop-up decisions and the key hand-over are kept out of line: the idle tick's handlers,
// which make none, then save no registers.
[[gnu::noinline]] void pop_up_on_the_timer(Machine& m, std::uint16_t psp, Regs& r) {
  KernelState s(m.memory(), psp);
  const Memory& mem = m.memory();
  if (in_dos(mem, s) == 0 && !critical_error_in_progress(mem, s)) {
    s.set_popup_request(false);
    m.trace(platform::TraceClass::Kernel, "pop-up on the timer: DOS is free");
    pop_up(m, psp, r);
    return;
  }
  s.set_retry_count(static_cast<std::uint16_t>(s.retry_count() + 1));
  m.trace(platform::TraceClass::Kernel, "pop-up waits: DOS is busy");
  if (s.retry_count() > s.retry_limit()) {
    m.trace(platform::TraceClass::Kernel, "busy pop-up: DOS stayed busy past the retry limit");
    s.set_busy_popup(true);
    s.set_popup_request(false);
    pop_up(m, psp, r);
  }
}

// DOS waits at its idle point: the requested pop-up comes up now, busy if DOS is busy.
[[gnu::noinline]] void pop_up_on_idle(Machine& m, std::uint16_t psp, Regs& r) {
  KernelState s(m.memory(), psp);
  s.set_popup_request(false);
  const Memory& mem = m.memory();
  // InDOS 1 here means DOS only waits for console input.
  if (in_dos(mem, s) <= 1 && !critical_error_in_progress(mem, s)) {
    s.set_busy_popup(false);
    s.set_idle_popup(true);
    m.trace(platform::TraceClass::Kernel, "pop-up on DOS idle");
  } else {
    s.set_busy_popup(true);
    m.trace(platform::TraceClass::Kernel, "busy pop-up on DOS idle: DOS is busy");
  }
  pop_up(m, psp, r);
}

}  // namespace

std::uint16_t current_shift_value(const Memory& mem) {
  const std::uint8_t low = mem.read8(kBiosDataSegment, pc::bios_data::kShiftFlags) & 0x0F;
  const std::uint8_t high = mem.read8(kBiosDataSegment, pc::bios_data::kShiftFlags2) & 0xFC;
  return static_cast<std::uint16_t>(low | (high << 8));
}

void clear_shift_state(Memory& mem) {
  mem.write8(kBiosDataSegment, pc::bios_data::kShiftFlags, mem.read8(kBiosDataSegment, pc::bios_data::kShiftFlags) & 0xF0);
  mem.write8(kBiosDataSegment, pc::bios_data::kShiftFlags2, mem.read8(kBiosDataSegment, pc::bios_data::kShiftFlags2) & 0x07);
}

void keyboard_handler(Machine& m, std::uint16_t psp, Regs& r) {
  KernelState s(m.memory(), psp);
  const FarPtr previous = s.previous(Hooked::Keyboard);
  if (s.settle_countdown() != 0 || s.popup_active()) {
    chain(m, previous, r);
    return;
  }
  Memory& mem = m.memory();
  const std::uint16_t tail_before = read_bda(mem, pc::bios_data::kKeyBufferTail);
  chain(m, previous, r);
  if (const auto entry = matching_hot_key(mem, s, current_shift_value(mem))) {
    with_interrupts_off(m, [&] {
      s.set_popup_reason(reason_for(*entry));
      s.set_popup_request(true);
      m.trace(platform::TraceClass::Kernel, "pop-up requested by the hot key");
      s.set_hot_key_popup(true);
      clear_shift_state(mem);
    });
  }
  // The key just stored (the hot key itself, or one typed while the request waits) goes.
  if (s.popup_request() && read_bda(mem, pc::bios_data::kKeyBufferHead) != read_bda(mem, pc::bios_data::kKeyBufferTail)) {
    mem.write16(kBiosDataSegment, pc::bios_data::kKeyBufferTail, tail_before);
  }
}

void timer_handler(Machine& m, std::uint16_t psp, Regs& r) {
  chain(m, KernelState(m.memory(), psp).previous(Hooked::Timer), r);
  timer_after_chain(m, psp, r);
}

void timer_after_chain(Machine& m, std::uint16_t psp, Regs& r) {
  KernelState s(m.memory(), psp);
  if (const std::uint16_t settle = s.settle_countdown(); settle != 0) s.set_settle_countdown(static_cast<std::uint16_t>(settle - 1));
  if (s.popup_request()) pop_up_on_the_timer(m, psp, r);
}

void idle_handler(Machine& m, std::uint16_t psp, Regs& r) {
  chain(m, KernelState(m.memory(), psp).previous(Hooked::Idle), r);
  idle_after_chain(m, psp, r);
}

void idle_after_chain(Machine& m, std::uint16_t psp, Regs& r) {
  if (KernelState(m.memory(), psp).popup_request()) pop_up_on_idle(m, psp, r);
}

void disk_handler(Machine& m, std::uint16_t psp, Regs& r) {
  KernelState s(m.memory(), psp);
  s.set_disk_busy(true);
  chain(m, s.previous(Hooked::Disk), r);
  s.set_disk_busy(false);
}

void absolute_disk_handler(Machine& m, std::uint16_t psp, Regs& r, bool write) {
  KernelState s(m.memory(), psp);
  s.set_disk_busy(true);
  m.call_far(s.previous(write ? Hooked::AbsoluteWrite : Hooked::AbsoluteRead), r);
  s.set_disk_busy(false);
  m.leave_flags_on_stack();  // these interrupts return with RETF and leave the caller's flags
}

void keyboard_service_handler(Machine& m, std::uint16_t psp, Regs& r) {
  Memory& mem = m.memory();
  std::uint8_t function = r.ah();
  if (function > 0x10) function = static_cast<std::uint8_t>(function - 0x10);
  if (function == 0x02) {
    r.set_al(mem.read8(kBiosDataSegment, pc::bios_data::kShiftFlags));
    return;
  }
  const KeyBufferEnds ends = key_buffer_ends(mem);
  if (ends.head != ends.tail) return hand_over_key(mem, ends.head, function, r);
  if (function != 0x01) return wait_for_a_key(m, psp, r);
  r.set_zf(true);
  // Nothing waiting: the caller is polling, so an idle caller lets time pass.
  m.sti();
  m.idle_poll();
}

void kernel_interrupt_handler(Machine& m, std::uint16_t psp, Regs& r) {
  KernelState s(m.memory(), psp);
  constexpr std::uint16_t kCheck = 0xFFFF, kRemove = 0xFFFE;
  if (r.ax == kCheck && r.bx == static_cast<std::uint16_t>(s.resident_id())) {
    r.set_cf(true);
    return;
  }
  if (r.ax == kRemove && r.bx == kRemove) remove_resident_copy(m, psp);
  const FarPtr previous = s.previous(Hooked::Kernel);
  if (previous.segment == 0) {
    r.set_cf(false);
    return;
  }
  chain(m, previous, r);
}

void ctrl_break_handler(Machine& m, Regs& r) {
  m.sti();
  m.memory().write16(kBiosDataSegment, pc::bios_data::kKeyBufferFirst, 0x00FF);
  end_of_interrupt(m);
  buzz(m);
  r.set_cf(false);
}

}  // namespace quillbox::kernel
