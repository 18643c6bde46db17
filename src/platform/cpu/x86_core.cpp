#include "platform/cpu/x86_core.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "platform/fault.h"
#include "platform/machine.h"

// The core's header names its integer types with macros; they stay inside this file.
#include <x86emu.h>
#undef u8
#undef u16
#undef u32
#undef u64
#undef s8
#undef s16
#undef s32
#undef s64

namespace quillbox::platform {

namespace {

// Native code that reaches x86 code with no stack of its own (an interrupt taken while native
// code ran) gets one of these, in the BIOS segment, which holds no bytes of its own.
constexpr std::uint16_t kFallbackStackSegment = kBiosCodeSegment;
constexpr std::uint16_t kFallbackStackBytes = 0x200;
constexpr int kFallbackStacks = 8;

constexpr std::uint8_t kHltOpcode = 0xF4;
// Code that runs on without waiting lets time pass and the host in every 65,536 instructions.
constexpr std::uint64_t kSliceMask = 0xFFFF;
constexpr std::uint32_t kTrapFlag = 0x0100;

// The core's own PUSHF keeps only the arithmetic and control flags, so FLAGS bits 12-15 read as a
// 286's (always clear) and programs that check for a 386 refuse to run. A 386 in real mode pushes
// IOPL and NT as last written, bit 15 clear: that PUSHF is done here.
constexpr std::uint8_t kPushfOpcode = 0x9C, kOperandSizePrefix = 0x66;
constexpr std::uint32_t kPushedFlagsMask = 0x7FD5;  // CF PF AF ZF SF TF IF DF OF, IOPL, NT

// The PC has no coprocessor and the core none of its own: it would take an x87 instruction for
// an invalid opcode and the program would run on into whatever its handler returns to, so the
// machine stops at one with a report instead.
constexpr std::uint8_t kFirstCoprocessorOpcode = 0xD8, kLastCoprocessorOpcode = 0xDF;
constexpr int kMostPrefixes = 4;

// A block move (REP MOVSB, MOVSW or MOVSD with 16-bit offsets, DF clear, no offset wrapping) is
// done here as one copy: the core would call back for every byte of it, and a pop-up's copies of
// the screen and the program through the expanded-memory frame were a quarter of its cost. A
// move of words into its own source, which repeats them word by word, is left to the core.
constexpr std::uint8_t kRepPrefix = 0xF3;
constexpr std::uint8_t kMovsbOpcode = 0xA4, kMovswOpcode = 0xA5;
constexpr std::uint32_t kDirectionFlag = 0x0400;
constexpr std::uint32_t kOffsetSpace = 0x10000;

// The segment register a segment-override prefix names, or -1.
int overridden_segment(std::uint8_t prefix) {
  switch (prefix) {
    case 0x26: return R_ES_INDEX;
    case 0x2E: return R_CS_INDEX;
    case 0x36: return R_SS_INDEX;
    case 0x3E: return R_DS_INDEX;
    case 0x64: return R_FS_INDEX;
    case 0x65: return R_GS_INDEX;
    default: return -1;
  }
}

constexpr bool is_prefix(std::uint8_t b) {
  switch (b) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:  // segment overrides
    case 0x66: case 0x67: case 0xF0: case 0xF2: case 0xF3:
      return true;
    default:
      return false;
  }
}

// Whether an instruction that starts with `first` may be one the core's hook does itself or
// refuses (PUSHF, a block move, an x87 instruction): most start with none of these bytes, and
// the hook looks no further at them.
constexpr bool may_need_a_look(std::uint8_t first) {
  return is_prefix(first) || first == kPushfOpcode ||
         (first >= kFirstCoprocessorOpcode && first <= kLastCoprocessorOpcode);
}

}  // namespace

// One run of x86 code, nested in the native code that started it. Each run has its own
// emulator state, so a run may be parked on its context while another context's run goes on.
struct X86Core::Run {
  X86Core* core = nullptr;
  x86emu_t* emu = nullptr;
  bool returned = false;  // reached the return point
  std::exception_ptr failure;
  ~Run() {
    if (emu != nullptr) x86emu_done(emu);
  }
};

struct CoreHooks {
  static X86Core::Run& run_of(x86emu_t* emu) { return *static_cast<X86Core::Run*>(emu->_private); }
  static Machine& machine(x86emu_t* emu) { return run_of(emu).core->m_; }

  static std::uint16_t cs(x86emu_t* emu) { return emu->x86.R_CS; }
  static std::uint16_t ip(x86emu_t* emu) { return emu->x86.R_IP; }
  static std::uint16_t ss(x86emu_t* emu) { return emu->x86.R_SS; }
  static std::uint16_t sp(x86emu_t* emu) { return emu->x86.R_SP; }

  static void set_segment(x86emu_t* emu, int index, std::uint16_t value) {
    x86emu_set_seg_register(emu, emu->x86.seg + index, value);
  }
  static void jump(x86emu_t* emu, FarPtr to) {
    set_segment(emu, R_CS_INDEX, to.segment);
    emu->x86.R_EIP = to.offset;
  }

  static void push(x86emu_t* emu, std::uint16_t value) {
    emu->x86.R_SP = static_cast<std::uint16_t>(emu->x86.R_SP - 2);
    machine(emu).memory().write16(ss(emu), sp(emu), value);
  }
  static std::uint16_t pop(x86emu_t* emu) {
    const std::uint16_t v = machine(emu).memory().read16(ss(emu), sp(emu));
    emu->x86.R_SP = static_cast<std::uint16_t>(emu->x86.R_SP + 2);
    return v;
  }

  static Regs regs_of(x86emu_t* emu) {
    Regs r;
    auto& x = emu->x86;
    r.ax = x.R_AX, r.bx = x.R_BX, r.cx = x.R_CX, r.dx = x.R_DX;
    r.si = x.R_SI, r.di = x.R_DI, r.bp = x.R_BP, r.sp = x.R_SP;
    r.ds = x.R_DS, r.es = x.R_ES, r.ss = x.R_SS;
    r.flags = static_cast<std::uint16_t>(x.R_FLG);
    return r;
  }
  // The 16-bit registers of `r`; the upper halves of the 32-bit ones, FS and GS stay.
  static void load_regs(x86emu_t* emu, const Regs& r) {
    auto& x = emu->x86;
    x.R_AX = r.ax, x.R_BX = r.bx, x.R_CX = r.cx, x.R_DX = r.dx;
    x.R_SI = r.si, x.R_DI = r.di, x.R_BP = r.bp, x.R_SP = r.sp;
    set_segment(emu, R_DS_INDEX, r.ds);
    set_segment(emu, R_ES_INDEX, r.es);
    set_segment(emu, R_SS_INDEX, r.ss);
    set_flags(emu, r.flags);
  }
  static void set_flags(x86emu_t* emu, std::uint16_t flags) {
    emu->x86.R_FLG = (emu->x86.R_FLG & 0xFFFF0000u) | flags | kFlagsReserved;
  }

  // Native code reached from x86 code: the stack holds the frame of an INT or of a
  // PUSHF; CALL FAR (IP, CS, flags). Its outcome pops the frame as IRET or RETF would.
  static void enter_native(x86emu_t* emu, FarPtr at) {
    Machine& m = machine(emu);
    Regs r = regs_of(emu);
    const std::uint16_t return_ip = pop(emu);
    const std::uint16_t return_cs = pop(emu);
    r.sp = sp(emu);  // as an IRET would leave it; the frame's flags are the caller's
    r.flags = m.memory().read16(ss(emu), sp(emu));
    const bool interrupts_on = (emu->x86.R_FLG & kFlagInterrupt) != 0;
    const bool left_flags = m.run_native(at, r, interrupts_on);
    r.sp = left_flags ? sp(emu) : static_cast<std::uint16_t>(sp(emu) + 2);
    if (left_flags) r.set_if(m.interrupts_enabled());
    load_regs(emu, r);
    jump(emu, FarPtr{return_cs, return_ip});
  }

  // A hardware interrupt taken between instructions, as the CPU takes it.
  static void take_interrupt(x86emu_t* emu, std::uint8_t vector) {
    push(emu, static_cast<std::uint16_t>(emu->x86.R_FLG));
    push(emu, cs(emu));
    push(emu, ip(emu));
    emu->x86.R_FLG &= ~static_cast<std::uint32_t>(kFlagInterrupt | kTrapFlag);
    jump(emu, machine(emu).vector(vector));
  }

  static bool pushed_flags_as_a_386(x86emu_t* emu) {
    Memory& mem = machine(emu).memory();
    const std::uint8_t first = mem.read8(cs(emu), ip(emu));
    const bool wide = first == kOperandSizePrefix;
    if ((wide ? mem.read8(cs(emu), static_cast<std::uint16_t>(ip(emu) + 1)) : first) != kPushfOpcode) return false;
    const std::uint32_t flags = (emu->x86.R_EFLG & kPushedFlagsMask) | kFlagsReserved;
    if (wide) push(emu, 0);  // PUSHFD: the upper half above, VM and RF read as clear
    push(emu, static_cast<std::uint16_t>(flags));
    emu->x86.R_EIP = static_cast<std::uint16_t>(ip(emu) + (wide ? 2 : 1));
    return true;
  }

  static bool moved_a_block(x86emu_t* emu) {
    const Memory& mem = machine(emu).memory();
    bool rep = false, wide = false;
    int source = R_DS_INDEX;
    std::uint16_t at = ip(emu);
    std::uint8_t opcode = mem.read8(cs(emu), at);
    // An address-size prefix (32-bit offsets) ends the prefixes this takes: the core moves those.
    for (int i = 0; i < kMostPrefixes; ++i, opcode = mem.read8(cs(emu), ++at)) {
      if (opcode == kRepPrefix) {
        rep = true;
      } else if (opcode == kOperandSizePrefix) {
        wide = true;
      } else if (overridden_segment(opcode) >= 0) {
        source = overridden_segment(opcode);
      } else {
        break;
      }
    }
    auto& x = emu->x86;
    if (!rep || (opcode != kMovsbOpcode && opcode != kMovswOpcode) || (x.R_EFLG & kDirectionFlag) != 0) return false;
    const std::uint32_t element = opcode == kMovsbOpcode ? 1 : wide ? 4 : 2;
    const std::uint32_t bytes = element * x.R_CX;
    if (bytes == 0 || x.R_SI + bytes > kOffsetSpace || x.R_DI + bytes > kOffsetSpace) return false;
    const std::uint32_t from = FarPtr{x.seg[source].sel, x.R_SI}.linear();
    const std::uint32_t to = FarPtr{x.R_ES, x.R_DI}.linear();
    if (element > 1 && to > from && to < from + bytes) return false;
    machine(emu).memory().copy(to, from, bytes);  // forward, as REP MOVSB: a byte into its own source repeats
    x.R_SI = static_cast<std::uint16_t>(x.R_SI + bytes);
    x.R_DI = static_cast<std::uint16_t>(x.R_DI + bytes);
    x.R_CX = 0;
    x.R_EIP = static_cast<std::uint16_t>(at + 1);
    return true;
  }

  static void refuse_coprocessor_instruction(x86emu_t* emu) {
    const Memory& mem = machine(emu).memory();
    std::uint16_t at = ip(emu);
    std::uint8_t opcode = mem.read8(cs(emu), at);
    for (int i = 0; i < kMostPrefixes && is_prefix(opcode); ++i) opcode = mem.read8(cs(emu), ++at);
    if (opcode >= kFirstCoprocessorOpcode && opcode <= kLastCoprocessorOpcode)
      machine(emu).stop("the x86 core has no coprocessor: x87 instruction " + hex(opcode, 2) + "h at " +
                        FarPtr{cs(emu), ip(emu)}.to_string());
  }

  // Before each instruction: the return to native code, native code to run, interrupts to take.
  static int code_check(x86emu_t* emu) {
    X86Core::Run& run = run_of(emu);
    Machine& m = run.core->m_;
    try {
      if (++run.core->instructions_ >= run.core->next_check_) run.core->on_check_due(FarPtr{cs(emu), ip(emu)});
      for (;;) {
        const FarPtr at{cs(emu), ip(emu)};
        if (at.linear() == X86Core::kReturnPoint.linear()) {
          run.returned = true;
          return 1;
        }
        if (m.may_have_code(at) && m.has_code(at)) {
          enter_native(emu, at);
          continue;
        }
        const bool interrupts_on = (emu->x86.R_FLG & kFlagInterrupt) != 0;
        const auto vector = m.interrupt_due(interrupts_on) ? m.acknowledge_interrupt(interrupts_on) : std::nullopt;
        if (vector) {
          take_interrupt(emu, *vector);
        } else if (!may_need_a_look(m.memory().read8(cs(emu), ip(emu)))) {
          return 0;
        } else if (!pushed_flags_as_a_386(emu) && !moved_a_block(emu)) {
          refuse_coprocessor_instruction(emu);
          return 0;
        }
      }
    } catch (...) {
      run.failure = std::current_exception();
      return 1;
    }
  }

  // Every access of x86 code, instruction bytes included, comes here: the byte read, the most
  // frequent, takes the short way; the rest the full one.
  static unsigned memio(x86emu_t* emu, std::uint32_t addr, std::uint32_t* val, unsigned type) {
    if (type == (X86EMU_MEMIO_X | X86EMU_MEMIO_8) || type == (X86EMU_MEMIO_R | X86EMU_MEMIO_8)) {
      *val = machine(emu).memory().read8(addr);
      return 0;
    }
    return access(emu, addr, val, type);
  }

  [[gnu::noinline]] static unsigned access(x86emu_t* emu, std::uint32_t addr, std::uint32_t* val, unsigned type) {
    Machine& m = machine(emu);
    const unsigned size = type & 0xFF;
    const unsigned kind = type & ~0xFFu;
    try {
      if (kind == X86EMU_MEMIO_I || kind == X86EMU_MEMIO_O) return port(m, static_cast<std::uint16_t>(addr), val, size, kind);
      Memory& mem = m.memory();
      const std::uint32_t linear = addr & kAddressMask;
      const auto seg = static_cast<std::uint16_t>(linear >> 4);
      const auto off = static_cast<std::uint16_t>(linear & 0xF);
      if (kind == X86EMU_MEMIO_W) {
        if (size == X86EMU_MEMIO_16) {
          mem.write16(seg, off, static_cast<std::uint16_t>(*val));
        } else if (size == X86EMU_MEMIO_32) {
          mem.write32(seg, off, *val);
        } else {
          mem.write8(linear, static_cast<std::uint8_t>(*val));
        }
      } else {
        *val = size == X86EMU_MEMIO_16 ? mem.read16(seg, off) : size == X86EMU_MEMIO_32 ? mem.read32(seg, off) : mem.read8(linear);
      }
    } catch (...) {
      run_of(emu).failure = std::current_exception();
      x86emu_stop(emu);
    }
    return 0;
  }

  static unsigned port(Machine& m, std::uint16_t port, std::uint32_t* val, unsigned size, unsigned kind) {
    const unsigned bytes = size == X86EMU_MEMIO_32 ? 4 : size == X86EMU_MEMIO_16 ? 2 : 1;
    if (kind == X86EMU_MEMIO_I) {
      *val = 0;
      for (unsigned i = 0; i < bytes; ++i) *val |= static_cast<std::uint32_t>(m.cpu_in(static_cast<std::uint16_t>(port + i))) << (8 * i);
    } else {
      for (unsigned i = 0; i < bytes; ++i) m.cpu_out(static_cast<std::uint16_t>(port + i), static_cast<std::uint8_t>(*val >> (8 * i)));
    }
    return 0;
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
  if (idle_runs_.empty()) {
    auto run = std::make_unique<Run>();
    run->core = this;
    run->emu = x86emu_new(X86EMU_PERM_RWX, X86EMU_PERM_RW);
    x86emu_set_memio_handler(run->emu, &CoreHooks::memio);
    x86emu_set_code_handler(run->emu, &CoreHooks::code_check);
    run->emu->_private = run.get();
    idle_runs_.push_back(std::move(run));
  }
  Run* run = idle_runs_.back().release();
  idle_runs_.pop_back();
  run->returned = false;
  run->failure = nullptr;
  return *run;
}

void X86Core::release(Run& run) { idle_runs_.emplace_back(&run); }

void X86Core::run_until_return(Run& run) {
  x86emu_t* emu = run.emu;
  for (;;) {
    x86emu_run(emu, 0);
    if (run.failure) std::rethrow_exception(run.failure);
    if (run.returned) return;
    const FarPtr at{CoreHooks::cs(emu), CoreHooks::ip(emu)};
    if (m_.memory().read8(at.segment, static_cast<std::uint16_t>(at.offset - 1)) != kHltOpcode) {
      m_.stop("the x86 core stopped at " + at.to_string() + " for no known reason");
    }
    emu->x86.mode = 0;
    m_.cpu_halt((emu->x86.R_FLG & kFlagInterrupt) != 0);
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
  x86emu_t* emu = run.emu;
  CoreHooks::load_regs(emu, r);
  CoreHooks::push(emu, r.flags);
  CoreHooks::push(emu, kReturnPoint.segment);
  CoreHooks::push(emu, kReturnPoint.offset);
  const std::uint16_t frame_sp = CoreHooks::sp(emu);
  r.set_if(interrupts_on);
  CoreHooks::set_flags(emu, static_cast<std::uint16_t>(r.flags & ~kTrapFlag));
  CoreHooks::jump(emu, target);
  run_until_return(run);

  const bool left_flags = CoreHooks::sp(emu) == static_cast<std::uint16_t>(frame_sp + 4);
  r = CoreHooks::regs_of(emu);
  if (left_flags) {
    r.sp = static_cast<std::uint16_t>(r.sp + 2);
    m_.restore_interrupt_flag_quietly(r.if_());
  }
  if (stack >= 0) r.ss = 0, r.sp = 0;  // the native caller had no stack
  return left_flags;
}

void X86Core::run_program(const X86Start& start) {
  Run& run = acquire();
  x86emu_t* emu = run.emu;
  Regs r = start.regs;
  r.ss = start.stack.segment;
  r.sp = start.stack.offset;
  r.flags = static_cast<std::uint16_t>(kFlagsReserved | kFlagInterrupt);
  CoreHooks::load_regs(emu, r);
  CoreHooks::jump(emu, start.entry);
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
