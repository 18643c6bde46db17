// The real PC behind the interface the kernel is written against on the virtual PC: INT and
// far calls with a register image, far memory, ports, the interrupt flag and HLT, done with the
// processor's own instructions. The DOS build's platform/machine.h; the kernel's sources compile
// against the virtual machine's in the host build.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/address.h"
#include "platform/machine_interface.h"
#include "platform/real_pc_entry_stubs.h"
#include "platform/real_pc_memory.h"
#include "platform/registers.h"
#include "platform/host/trace_class.h"

extern "C" {
// In the entry stubs: PUSHF; CALL FAR target (segment:offset as a vector holds it) with the
// registers of `r`, which receive the results. `as_interrupt` clears IF before the jump, as INT
// does. The arguments come in registers.
[[gnu::regparm(3)]] void realpc_call(std::uint32_t target, quillbox::platform::Regs* r, std::uint32_t as_interrupt);
// The interrupt entry stubs' offsets in the code segment, one per entry number.
extern const std::uint16_t realpc_entry_offsets[];
// Context switches (calls.asm): parks this unit's context in realpc_context_slot and resumes
// the one parked in the slot at far address `resume`; parks it and runs work(argument) below
// it, 0 when the work returns, 1 when a switch resumed the parked context.
[[gnu::regparm(0)]] void realpc_switch(std::uint32_t resume);
[[gnu::regparm(0)]] int realpc_park_then(void (*work)(void*), void* argument);
extern std::uint32_t realpc_context_slot;
}

namespace quillbox::platform {

class Machine;

// An execution context. Each unit of a DOS program runs one (the resident unit the interrupted
// program's, the program unit the program's), on its own stack: its id is the far address of
// the unit's slot where the context's SS:SP lies while it is parked.
using FiberId = std::uint32_t;

// Code at a far address: an interrupt entry stub builds the register image and calls it; on
// return the image's flags become the caller's flags.
using NativeCode = void (*)(Machine&, Regs&);

class Machine {
 public:
  static constexpr int kEntries = kEntryStubCount;  // the stubs in stubs.asm

  // The entry stub that runs `code` (the same one for the same code), for a vector.
  FarPtr entry_for(NativeCode code);
  // A far jump at `at` to the stub that runs `code`.
  void install_code(FarPtr at, const char* name, NativeCode code);
  bool has_code(FarPtr at) const;
  // From the stubs: runs entry `entry`; true when it asked to leave the flags on the stack.
  bool dispatch(unsigned entry, Regs& r);

  Memory& memory() { return memory_; }
  const Memory& memory() const { return memory_; }

  FarPtr vector(std::uint8_t n) const { return memory_.read_far(0, static_cast<std::uint16_t>(n * 4)); }
  void set_vector(std::uint8_t n, FarPtr to) {
    const std::uint16_t image = flags_image();
    cli();
    memory_.write_far(0, static_cast<std::uint16_t>(n * 4), to);
    restore_interrupt_flag(image);
  }

  void int_(std::uint8_t n, Regs& r) {
    if (n == kDosInterrupt && r.ah() == kKeepProcess) return keep_process(r);
    realpc_call(vector(n).as_dword(), &r, 1);
  }
  void call_far(FarPtr target, Regs& r) { realpc_call(target.as_dword(), &r, 0); }
  // For the running handler: return with RETF, leaving the caller's flags on the stack. The
  // entry stub asks for this after the handler has returned.
  void leave_flags_on_stack() { leave_flags_ = true; }
  bool take_leave_flags_request() {
    const bool asked = leave_flags_;
    leave_flags_ = false;
    return asked;
  }

  void cli() { asm volatile("cli" ::: "memory"); }
  void sti() { asm volatile("sti" ::: "memory"); }
  std::uint16_t flags_image() const {
    std::uint16_t f;
    asm volatile("pushfw\n\tpopw %0" : "=r"(f) : : "memory");
    return f;
  }
  bool interrupts_enabled() const { return (flags_image() & kFlagInterrupt) != 0; }
  void restore_interrupt_flag(std::uint16_t image) {
    if ((image & kFlagInterrupt) != 0) {
      sti();
    } else {
      cli();
    }
  }

  std::uint8_t in(std::uint16_t port) {
    std::uint8_t v;
    asm volatile("inb %w1, %0" : "=a"(v) : "Nd"(port));
    return v;
  }
  void out(std::uint16_t port, std::uint8_t value) { asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port)); }
  std::uint16_t in16(std::uint16_t port) {
    std::uint16_t v;
    asm volatile("inw %w1, %0" : "=a"(v) : "Nd"(port));
    return v;
  }
  void out16(std::uint16_t port, std::uint16_t value) { asm volatile("outw %0, %w1" : : "a"(value), "Nd"(port)); }

  // Execution contexts: a switch is a stack switch between the units.
  FiberId current_fiber() const {
    std::uint16_t ds;
    asm("movw %%ds, %0" : "=r"(ds));
    return FarPtr{ds, static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(&realpc_context_slot))}.as_dword();
  }
  void switch_to(FiberId target) { realpc_switch(target); }
  // Work done after the context has parked at DOS's keep-process call and before DOS keeps the
  // process: what the swap medium holds of the program must include the parked context.
  void set_before_keep(void (*work)()) { before_keep_ = work; }

  // HLT with interrupts enabled: waits for the next interrupt.
  void halt() { asm volatile("sti\n\thlt" ::: "memory"); }
  void wait_for_event() { halt(); }
  // A poll that found no key. A real processor cannot tell an idle poll loop from work, so the
  // poll waits for the next interrupt, as it always did there.
  void idle_poll() { halt(); }

  // A real PC keeps no trace: the kernel's trace lines cost nothing here.
  bool tracing(TraceClass) const { return false; }
  void trace(TraceClass, std::string_view) {}

  // A machine fault: the report on the screen through the BIOS, then the processor stops.
  [[noreturn]] void stop(const char* report);
  [[noreturn]] void stop(const std::string& report) { stop(report.c_str()); }

 private:
  static constexpr std::uint8_t kDosInterrupt = 0x21;
  static constexpr std::uint8_t kKeepProcess = 0x31;
  // DOS's keep-process call never comes back on a real PC: the context parks first, so that a
  // switch to it resumes it inside the call, as DOS does on the virtual PC.
  void keep_process(Regs& r);
  static void keep_now(void* registers);

  Memory memory_;
  void (*before_keep_)() = nullptr;
  bool leave_flags_ = false;
  NativeCode entries_[kEntries] = {};
};

// The one real PC this program runs on; inline, as every interrupt entry asks for it.
inline constinit Machine the_real_pc;
inline Machine& real_pc() { return the_real_pc; }

static_assert(ProgramMachine<Machine>);

}  // namespace quillbox::platform
