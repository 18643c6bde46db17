// The x86 interpreter's instructions that run out of line: the groups behind a ModR/M byte,
// control transfers, interrupts and faults. The dispatch is in x86_execute.h, the arithmetic of
// the instructions that set flags in x86_arithmetic.h, the 0Fh opcodes and the string
// instructions in x86_extended.cpp.
#include "platform/cpu/x86_interpreter.h"

#include "platform/cpu/x86_arithmetic.h"
#include "platform/cpu/x86_execute.h"

namespace quillbox::platform::x86 {

// With SP at 0 the word goes to offset FFFEh of the stack segment, since push wraps SP within 16
// bits and leaves the upper half of ESP alone.
void X86Interpreter::push16(std::uint16_t value) { push<std::uint16_t>(value); }
std::uint16_t X86Interpreter::pop16() { return pop<std::uint16_t>(); }

void X86Interpreter::interrupt(std::uint8_t vector) {
  // Read before IF and TF are cleared, so the stacked copy still holds them and far_return can
  // bring them back. Any arithmetic flags still kept lazily are worked out here.
  const std::uint32_t flags = flags_.value();
  push<std::uint16_t>(static_cast<std::uint16_t>(flags));
  push<std::uint16_t>(selectors_[kCs]);
  // Whatever eip_ holds is the return address: fault() moves it back to the instruction's start
  // first. CS and IP must both be stacked before the jump replaces them.
  push<std::uint16_t>(static_cast<std::uint16_t>(eip_));
  flags_.set(flags & ~(kInterrupt | kTrap));
  // Each vector takes four bytes, offset first and segment second: vector 6 has its offset at 24
  // and its segment at 26.
  const std::uint32_t entry = 4u * vector;
  jump(FarPtr{mem_.read16(entry + 2), mem_.read16(entry)});
  interrupted_ = true;
}

void X86Interpreter::fault(std::uint8_t vector) {
  // Only IP is put back. Registers, memory or flags that the instruction has already changed stay
  // changed, so a caller should fault before it writes results.
  eip_ = start_;
  interrupt(vector);
}

bool X86Interpreter::load_segment(std::uint8_t s, std::uint16_t value) {
  if (s >= kSegments || s == kCs) return false;
  set_segment(static_cast<Seg>(s), value);
  if (s == kSs) shadow_ = true;
  return true;
}

template <typename T>
void X86Interpreter::group1(std::uint8_t opcode) {
  using S = std::make_signed_t<T>;
  // The ModR/M byte and its displacement come before the immediate in the code stream, so this has
  // to run before the fetch below.
  const ModRm m = modrm();
  // Opcode 83h carries one byte that is sign-extended to the operand size: FEh becomes FFFEh for a
  // word, which is -2.
  const T imm = opcode == 0x83 ? static_cast<T>(static_cast<S>(static_cast<std::int8_t>(fetch8()))) : fetch<T>();
  const T r = alu<T>(m.reg, get<T>(m), imm);
  // Operation 7 is CMP: it is run for its flags only and the operand keeps its value.
  if (m.reg != 7) put<T>(m, r);
}

template <typename T>
void X86Interpreter::group2(const ModRm& m, unsigned count) {
  const T v = get<T>(m);
  const T r = shift<T>(m.reg, v, count);
  // Only the low five bits of the count matter, so a count of 0 or 32 writes nothing back.
  if ((count & 0x1F) != 0) put<T>(m, r);
}

template <typename T>
void X86Interpreter::group3(const ModRm& m) {
  const T v = get<T>(m);
  switch (m.reg) {
    // TEST is the one member of this group with an immediate, so it is fetched here and not ahead
    // of the switch.
    case 0: case 1: flags_.result<T>(FlagOp::kLogic, 0, 0, static_cast<T>(v & fetch<T>())); break;
    case 2: put<T>(m, static_cast<T>(~v)); break;
    case 3: {
      const auto r = static_cast<T>(T{0} - v);
      // Recorded as 0 - v, which gives NEG its flags: CF is 0 < v, so it is set for all but zero,
      // and OF is set only for the most negative value, such as 80h for a byte.
      flags_.result<T>(FlagOp::kSub, T{0}, v, r);
      put<T>(m, r);
      break;
    }
    case 4: multiply<T>(v, false); break;
    case 5: multiply<T>(v, true); break;
    default:
      if (!divide<T>(v, m.reg == 7)) fault(kDivideErrorVector);
      break;
  }
}

template <typename T>
void X86Interpreter::group5() {
  const ModRm m = modrm();
  switch (m.reg) {
    case 0: case 1: {
      const T a = get<T>(m);
      const auto r = static_cast<T>(m.reg == 0 ? a + 1 : a - 1);
      // Flags go first, as step_result has to save the CF of the previous operation before its
      // operands are overwritten.
      flags_.step_result<T>(m.reg == 0 ? FlagOp::kInc : FlagOp::kDec, a, r);
      put<T>(m, r);
      break;
    }
    case 2: {
      // Read before the push: the operand may be SP itself or the stack word that the return
      // address is about to overwrite.
      const T target = get<T>(m);
      push<T>(static_cast<T>(eip_));
      jump_near(target);
      break;
    }
    case 4: jump_near(get<T>(m)); break;
    case 3: case 5: {
      // A far pointer can only come from memory, so the register form is an invalid opcode.
      if (m.mod == 3) {
        fault(kInvalidOpcodeVector);
        break;
      }
      // The offset lies first and the selector after it, at +2 or +4 by operand size. Of a dword
      // offset only the low 16 bits are used.
      const FarPtr to{load<std::uint16_t>(m.linear + sizeof(T)), static_cast<std::uint16_t>(load<T>(m.linear))};
      if (m.reg == 3) far_call<T>(to);
      else jump(to);
      break;
    }
    case 6: push<T>(get<T>(m)); break;
    default: fault(kInvalidOpcodeVector); break;
  }
}

template <typename T>
void X86Interpreter::far_call(FarPtr to) {
  // With a dword operand size CS is zero-extended to fill its slot, so the frame is 8 bytes
  // instead of 4 and needs a far_return of the same width.
  push<T>(selectors_[kCs]);
  push<T>(static_cast<T>(eip_));
  jump(to);
}

template <typename T>
void X86Interpreter::far_return(std::uint16_t release, bool from_interrupt) {
  const T offset = pop<T>();
  const auto segment = static_cast<std::uint16_t>(pop<T>());
  if (from_interrupt) set_eflags(pop<T>());
  jump(FarPtr{segment, static_cast<std::uint16_t>(offset)});
  // The release comes on top of what was popped: a word-sized return with release 4 moves SP up by
  // 8 in all, wrapping at 64K.
  set_reg16(kEsp, static_cast<std::uint16_t>(regs_[kEsp] + release));
}

template <typename T>
bool X86Interpreter::load_far_pointer(Seg s) {
  const ModRm m = modrm();
  if (m.mod == 3) return false;
  // The address was fixed by modrm(), so loading a register or segment that took part in it does
  // not disturb the second read.
  set_reg_of<T>(m.reg, load<T>(m.linear));
  set_segment(s, load<std::uint16_t>(m.linear + sizeof(T)));
  return true;
}

template <typename T>
void X86Interpreter::enter() {
  const std::uint16_t size = fetch16();
  const unsigned level = fetch8() & 0x1F;
  push<T>(reg_of<T>(kEbp));
  // SP just after BP was saved. It becomes the new BP, whatever the nesting level pushes below it.
  const std::uint16_t frame = reg16(kEsp);
  if (level > 0) {
    // Copies level - 1 frame pointers from the enclosing frame, using BP as a moving cursor. Level
    // 3 with word operands pushes the old BP, two copies and the new frame pointer, 8 bytes before
    // the locals.
    for (unsigned i = 1; i < level; ++i) {
      set_reg16(kEbp, static_cast<std::uint16_t>(regs_[kEbp] - sizeof(T)));
      push<T>(load<T>(bases_[kSs] + reg16(kEbp)));
    }
    push<T>(frame);
  }
  set_reg16(kEbp, frame);
  set_reg16(kEsp, static_cast<std::uint16_t>(regs_[kEsp] - size));
}

template <typename T>
void X86Interpreter::loop(std::uint8_t opcode) {
  const auto displacement = static_cast<std::int8_t>(fetch8());
  // The address size, not the operand size, chooses between CX and ECX; with CX the upper half of
  // ECX is kept.
  const std::uint32_t mask = address32_ ? 0xFFFFFFFFu : 0xFFFFu;
  std::uint32_t count = regs_[kEcx] & mask;
  bool taken = false;
  if (opcode == 0xE3) {
    taken = count == 0;
  } else {
    // A count of 0 wraps to the mask and the branch is taken, so CX = 0 gives 65536 passes. The
    // decrement leaves the flags alone, and ZF below is still that of an earlier instruction.
    count = (count - 1) & mask;
    regs_[kEcx] = (regs_[kEcx] & ~mask) | count;
    taken = count != 0 && (opcode == 0xE2 || flags_.zf() == (opcode == 0xE1));
  }
  // Relative to the end of the instruction: with IP at 0102h after the fetch, displacement FEh
  // leads to 0100h.
  if (taken) jump_near(eip_ + static_cast<std::uint32_t>(displacement));
}

StepOutcome X86Interpreter::step() { return step_inline(); }

// The out-of-line instructions for the dispatch in x86_execute.h, wherever it is compiled.
template void X86Interpreter::group1<std::uint8_t>(std::uint8_t);
template void X86Interpreter::group1<std::uint16_t>(std::uint8_t);
template void X86Interpreter::group1<std::uint32_t>(std::uint8_t);
template void X86Interpreter::group2<std::uint8_t>(const ModRm&, unsigned);
template void X86Interpreter::group2<std::uint16_t>(const ModRm&, unsigned);
template void X86Interpreter::group2<std::uint32_t>(const ModRm&, unsigned);
template void X86Interpreter::group3<std::uint8_t>(const ModRm&);
template void X86Interpreter::group3<std::uint16_t>(const ModRm&);
template void X86Interpreter::group3<std::uint32_t>(const ModRm&);
// From here on there are only word and dword forms. The templates are defined in this source file,
// so a width used elsewhere needs its line here to link.
template void X86Interpreter::group5<std::uint16_t>();
template void X86Interpreter::group5<std::uint32_t>();
template void X86Interpreter::far_call<std::uint16_t>(FarPtr);
template void X86Interpreter::far_call<std::uint32_t>(FarPtr);
template void X86Interpreter::far_return<std::uint16_t>(std::uint16_t, bool);
template void X86Interpreter::far_return<std::uint32_t>(std::uint16_t, bool);
template bool X86Interpreter::load_far_pointer<std::uint16_t>(Seg);
template bool X86Interpreter::load_far_pointer<std::uint32_t>(Seg);
template void X86Interpreter::enter<std::uint16_t>();
template void X86Interpreter::enter<std::uint32_t>();
template void X86Interpreter::loop<std::uint16_t>(std::uint8_t);
template void X86Interpreter::loop<std::uint32_t>(std::uint8_t);

}  // namespace quillbox::platform::x86
