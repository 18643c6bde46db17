#include "platform/cpu/x86_core.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/fault.h"
#include "platform/machine.h"

#include "platform/cpu/x86_execute.h"
#include "platform/cpu/x86_interpreter.h"

namespace quillbox::platform {

namespace {

// Native code that reaches x86 code with no stack of its own (an interrupt taken while native
// code ran) gets one of these, in the BIOS segment, which holds no bytes of its own.
constexpr std::uint16_t kFallbackStackSegment = kBiosCodeSegment;
constexpr std::uint16_t kFallbackStackBytes = 0x200;
constexpr int kFallbackStacks = 8;

// Code that runs on without waiting lets time pass and the host in every 65,536 instructions.
constexpr std::uint64_t kSliceMask = 0xFFFF;

}  // namespace

// The machine's ports as the interpreter's IN and OUT reach them. A device may raise an
// interrupt at any access.
class X86Core::MachinePorts final : public x86::X86Ports {
 public:
  explicit MachinePorts(X86Core& core) : core_(core) {}
  std::uint8_t in(std::uint16_t port) override {
    const std::uint8_t value = core_.m_.cpu_in(port);
    core_.nothing_due_ = false;
    return value;
  }
  void out(std::uint16_t port, std::uint8_t value) override {
    core_.m_.cpu_out(port, value);
    core_.nothing_due_ = false;
  }

 private:
  X86Core& core_;
};

// One run of x86 code, nested in the native code that started it. Each run has its own
// registers, so a run may be parked on its context while another context's run goes on.
struct X86Core::Run {
  explicit Run(X86Core& core) : ports(core), cpu(core.m_.memory(), ports) {}
  MachinePorts ports;
  x86::X86Interpreter cpu;
};

struct CoreHooks {
  using Cpu = x86::X86Interpreter;

  static Regs regs_of(const Cpu& cpu) {
    Regs r;
    r.ax = cpu.reg16(x86::kEax), r.bx = cpu.reg16(x86::kEbx), r.cx = cpu.reg16(x86::kEcx), r.dx = cpu.reg16(x86::kEdx);
    r.si = cpu.reg16(x86::kEsi), r.di = cpu.reg16(x86::kEdi), r.bp = cpu.reg16(x86::kEbp), r.sp = cpu.reg16(x86::kEsp);
    r.ds = cpu.segment(x86::kDs), r.es = cpu.segment(x86::kEs), r.ss = cpu.segment(x86::kSs);
    r.flags = static_cast<std::uint16_t>(cpu.eflags());
    return r;
  }
  // The 16-bit registers of `r`; the upper halves of the 32-bit ones, FS and GS stay.
  static void load_regs(Cpu& cpu, const Regs& r) {
    cpu.set_reg16(x86::kEax, r.ax), cpu.set_reg16(x86::kEbx, r.bx), cpu.set_reg16(x86::kEcx, r.cx);
    cpu.set_reg16(x86::kEdx, r.dx), cpu.set_reg16(x86::kEsi, r.si), cpu.set_reg16(x86::kEdi, r.di);
    cpu.set_reg16(x86::kEbp, r.bp), cpu.set_reg16(x86::kEsp, r.sp);
    cpu.set_segment(x86::kDs, r.ds);
    cpu.set_segment(x86::kEs, r.es);
    cpu.set_segment(x86::kSs, r.ss);
    set_flags(cpu, r.flags);
  }
  static void set_flags(Cpu& cpu, std::uint16_t flags) { cpu.set_eflags((cpu.eflags() & 0xFFFF0000u) | flags); }

  // Native code reached from x86 code: the stack holds the frame of an INT or of a
  // PUSHF; CALL FAR (IP, CS, flags). Its outcome pops the frame as IRET or RETF would.
  [[gnu::noinline]] static void enter_native(Machine& m, Cpu& cpu, FarPtr at) {
    Regs r = regs_of(cpu);
    const std::uint16_t return_ip = cpu.pop16();
    const std::uint16_t return_cs = cpu.pop16();
    const auto sp = [&cpu] { return cpu.reg16(x86::kEsp); };
    r.sp = sp();  // as an IRET would leave it; the frame's flags are the caller's
    r.flags = m.memory().read16(cpu.segment(x86::kSs), sp());
    const bool left_flags = m.run_native(at, r, cpu.interrupts_on());
    r.sp = left_flags ? sp() : static_cast<std::uint16_t>(sp() + 2);
    if (left_flags) r.set_if(m.interrupts_enabled());
    load_regs(cpu, r);
    cpu.jump(FarPtr{return_cs, return_ip});
  }
};

X86Core::X86Core(Machine& m) : m_(m) { schedule_next_check(); }

void X86Core::at_instruction(std::uint64_t count, InstructionAction action) {
  action_after_ = count;
  action_ = std::move(action);
  schedule_next_check();
}

void X86Core::raise_irq_at(std::uint64_t count, int irq) {
  at_instruction(count, [this, irq](FarPtr) { m_.pic().raise(irq); });
}

// Called with the count of the instruction about to run, so `action_after_` of them have run
// once the count exceeds it.
void X86Core::on_check_due(FarPtr next) {
  schedule_next_check();
  if ((instructions_ & kSliceMask) == 0) m_.cpu_slice();
  if (action_ && instructions_ > action_after_) {
    const InstructionAction action = std::move(action_);
    action_ = nullptr;
    action(next);
  }
  schedule_next_check();
}

void X86Core::schedule_next_check() {
  const std::uint64_t next_slice = (instructions_ | kSliceMask) + 1;
  next_check_ = action_ ? std::min(next_slice, std::max(action_after_, instructions_) + 1) : next_slice;
}

X86Core::~X86Core() = default;

X86Core::Run& X86Core::acquire() {
  if (idle_runs_.empty()) idle_runs_.push_back(std::make_unique<Run>(*this));
  Run* run = idle_runs_.back().release();
  idle_runs_.pop_back();
  return *run;
}

void X86Core::release(Run& run) { idle_runs_.emplace_back(&run); }

[[gnu::always_inline]] inline bool X86Core::reach_next_instruction(x86::X86Interpreter& cpu) {
  if (++instructions_ >= next_check_) {
    on_check_due(cpu.next());
    nothing_due_ = false;
  }
  for (;;) {
    const std::uint32_t linear = cpu.next_linear();
    if (linear == kReturnPoint.linear()) return false;
    if (m_.may_have_code_at(linear) && m_.has_code(cpu.next())) {
      CoreHooks::enter_native(m_, cpu, cpu.next());
      nothing_due_ = false;
      continue;
    }
    if (cpu.interrupt_shadow()) return true;
    const bool interrupts_on = cpu.interrupts_on();
    if (nothing_due_ && interrupts_on == interrupts_on_when_nothing_due_) return true;
    if (!m_.interrupt_due(interrupts_on)) {
      nothing_due_ = true;
      interrupts_on_when_nothing_due_ = interrupts_on;
      return true;
    }
    const auto vector = m_.acknowledge_interrupt(interrupts_on);
    if (!vector) return true;
    cpu.interrupt(*vector);
  }
}

// What the core does between two instructions of a run, inline in the interpreter's loop.
struct X86Core::Gate {
  X86Core& core;
  bool returned = false;
  [[gnu::always_inline]] bool before_instruction(x86::X86Interpreter& cpu) {
    returned = !core.reach_next_instruction(cpu);
    return !returned;
  }
};

void X86Core::run_until_return(Run& run) {
  x86::X86Interpreter& cpu = run.cpu;
  Gate gate{*this};
  nothing_due_ = false;  // the machine went on while this run was not running
  for (;;) {
    switch (cpu.run(gate)) {
      case x86::StepOutcome::kRan:
        if (gate.returned) return;
        break;
      case x86::StepOutcome::kHalted:
        m_.cpu_halt(cpu.interrupts_on());
        nothing_due_ = false;
        break;
      case x86::StepOutcome::kCoprocessor:
        // The PC has no coprocessor: a program would run on into whatever its invalid-opcode
        // handler returns to, so the machine stops with a report instead.
        m_.stop("the x86 core has no coprocessor: x87 instruction " + hex(cpu.coprocessor_opcode(), 2) + "h at " +
                cpu.next().to_string());
    }
  }
}

bool X86Core::call(FarPtr target, Regs& r) {
  // The frame's flags: IF as it was; the handler starts with IF as the caller set it.
  const bool interrupts_on = m_.interrupts_enabled();
  // Runs on other contexts may hold stacks and end in any order: each takes a free one.
  int stack = -1;
  if (r.ss == 0 && r.sp == 0) {
    for (int i = 0; i < kFallbackStacks && stack < 0; ++i)
      if ((fallback_stacks_in_use_ & (1u << i)) == 0) stack = i;
    if (stack < 0) m_.stop("x86 code nested too deep on native code's stacks");
    r.ss = kFallbackStackSegment;
    r.sp = static_cast<std::uint16_t>(kFallbackStackBytes * (stack + 1));
    fallback_stacks_in_use_ |= 1u << stack;
  }
  Run& run = acquire();
  struct Release {
    X86Core& core;
    Run& run;
    int stack;
    ~Release() {
      core.release(run);
      if (stack >= 0) core.fallback_stacks_in_use_ &= ~(1u << stack);
    }
  } release_on_exit{*this, run, stack};
  x86::X86Interpreter& cpu = run.cpu;
  CoreHooks::load_regs(cpu, r);
  cpu.push16(r.flags);
  cpu.push16(kReturnPoint.segment);
  cpu.push16(kReturnPoint.offset);
  const std::uint16_t frame_sp = cpu.reg16(x86::kEsp);
  r.set_if(interrupts_on);
  CoreHooks::set_flags(cpu, static_cast<std::uint16_t>(r.flags & ~x86::kTrap));
  cpu.jump(target);
  run_until_return(run);

  const bool left_flags = cpu.reg16(x86::kEsp) == static_cast<std::uint16_t>(frame_sp + 4);
  r = CoreHooks::regs_of(cpu);
  if (left_flags) {
    r.sp = static_cast<std::uint16_t>(r.sp + 2);
    m_.restore_interrupt_flag_quietly(r.if_());
  }
  if (stack >= 0) r.ss = 0, r.sp = 0;  // the native caller had no stack
  return left_flags;
}

void X86Core::run_program(const X86Start& start) {
  Run& run = acquire();
  Regs r = start.regs;
  r.ss = start.stack.segment;
  r.sp = start.stack.offset;
  r.flags = static_cast<std::uint16_t>(kFlagsReserved | kFlagInterrupt);
  CoreHooks::load_regs(run.cpu, r);
  run.cpu.jump(start.entry);
  try {
    run_until_return(run);
  } catch (...) {
    release(run);
    throw;
  }
  release(run);
  m_.stop("a program's code returned to the core's return point, where nothing called it");
}

}  // namespace quillbox::platform
