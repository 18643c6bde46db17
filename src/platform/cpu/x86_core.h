// The x86 core: runs real-mode code that lies in the machine's memory. Native code at far
// addresses stays native: when the core reaches such an address (an INT whose vector names it, a
// far call or jump to it) it hands the registers to that code and resumes with its outcome, as
// an IRET or a RETF would. Memory and ports are the machine's; hardware interrupts come in
// between instructions while IF is set; HLT lets time pass as the machine's own halt does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/address.h"
#include "platform/registers.h"

namespace quillbox::platform {

class Machine;
namespace x86 {
class X86Interpreter;
}

// Where and how a loaded program starts.
struct X86Start {
  FarPtr entry;
  FarPtr stack;
  Regs regs;  // DS, ES and the general registers at entry; SS:SP come from `stack`
};

class X86Core {
 public:
  explicit X86Core(Machine& m);
  ~X86Core();
  X86Core(const X86Core&) = delete;
  X86Core& operator=(const X86Core&) = delete;

  // Runs the code at `target` as the handler of an INT or of a PUSHF; CALL FAR, with the
  // registers and flags in `r` (the pushed flags), until it returns to that frame. True when it
  // returned with RETF and left the flags on the stack.
  bool call(FarPtr target, Regs& r);
  // Runs a program from its entry until its process ends (DOS ends it by unwinding the context).
  [[noreturn]] void run_program(const X86Start& start);

  std::uint64_t instructions() const { return instructions_; }
  // Calls `action` once, between instructions, as soon as `count` instructions have run (at once,
  // before the next one, when that many have run already), with the address of the next one:
  // interrupts it raises are taken before that instruction, as a device's would be, IF and the
  // interrupt controller allowing. One action waits at a time: a new one replaces it; the action
  // may set the next.
  using InstructionAction = std::function<void(FarPtr next)>;
  void at_instruction(std::uint64_t count, InstructionAction action);
  // A hardware interrupt right after the `count`th instruction: IRQ `irq` raised at the PIC then.
  void raise_irq_at(std::uint64_t count, int irq);
  // Where x86 code returns to the native code that called it.
  static constexpr FarPtr kReturnPoint{kBiosCodeSegment, 0xFFC0};

 private:
  struct Run;
  Run& acquire();
  void release(Run& run);
  void run_until_return(Run& run);
  // Before each instruction: the count, native code at CS:IP runs, hardware interrupts are
  // taken. False when CS:IP is the return point.
  bool reach_next_instruction(x86::X86Interpreter& cpu);
  struct Gate;
  // The slow path of the count before each instruction: the host's slice, the waiting action.
  void on_check_due(FarPtr next);
  void schedule_next_check();

  Machine& m_;
  std::vector<std::unique_ptr<Run>> idle_runs_;
  std::uint64_t instructions_ = 0;
  // The count at which the core leaves its fast path: the next slice or the waiting action.
  std::uint64_t next_check_ = 0;
  std::uint64_t action_after_ = 0;
  InstructionAction action_;
  unsigned fallback_stacks_in_use_ = 0;  // a bit for each stack native code's callers use
  // The last look found no interrupt due, with IF as it was then, and nothing that could raise
  // one has happened since (a port access, native code, the slow check, a HLT): the next
  // instruction needs no look.
  bool nothing_due_ = false;
  bool interrupts_on_when_nothing_due_ = false;

  class MachinePorts;

  friend struct CoreHooks;
};

}  // namespace quillbox::platform
