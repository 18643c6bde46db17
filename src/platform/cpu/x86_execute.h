// The instruction dispatch of the x86 interpreter, inline so that a run of instructions (and
// the caller's checks between them) is one loop: for the interpreter's own sources and the
// core's glue only.
#pragma once

#include <algorithm>
#include <array>
#include <iterator>
#include <type_traits>

#include "platform/cpu/x86_arithmetic.h"
#include "platform/cpu/x86_interpreter.h"

namespace quillbox::platform::x86 {


// Decodes and runs x86 instructions one at a time. run asks its gate before each one and calls
// step_inline, which clears what the last instruction left behind, collects the prefixes and picks
// the 32- or 16-bit form of execute; execute then fetches the operands and acts on registers,
// flags, memory and ports. Each fetch moves eip_ on, so fetches have to follow the order of the
// bytes in the encoding, and relative jumps and return addresses count from eip_ once they are
// done. An outcome other than kRan ends the loop and goes to run's caller.
constexpr std::uint8_t kSegmentOverride[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65};
// An instruction is at most 15 bytes long; one with more prefixes faults.
constexpr unsigned kLongestInstruction = 15;
// These opcodes are not run here: execute hands them to run's caller as kCoprocessor.
constexpr std::uint8_t kFirstCoprocessorOpcode = 0xD8, kLastCoprocessorOpcode = 0xDF;

// kNone has to keep the value 0: the table below starts zeroed and marks only the prefix bytes.
enum class Prefix : std::uint8_t { kNone, kSegment, kOperandSize, kAddressSize, kRepeat, kLock };
constexpr std::array<Prefix, 256> kPrefixes = [] {
  std::array<Prefix, 256> table{};
  for (const std::uint8_t p : kSegmentOverride) table[p] = Prefix::kSegment;
  table[0x66] = Prefix::kOperandSize;
  table[0x67] = Prefix::kAddressSize;
  table[0xF2] = table[0xF3] = Prefix::kRepeat;
  table[0xF0] = Prefix::kLock;
  return table;
}();


// T is the operand size of the word forms, 16 or 32 bits; byte forms name std::uint8_t themselves,
// so an operand-size prefix does not change them. A case that faults still ends in kRan, and the
// loop goes on from wherever CS:IP then points.
template <typename T>
[[gnu::always_inline]] inline StepOutcome X86Interpreter::execute(std::uint8_t opcode) {
  using S = std::make_signed_t<T>;
  switch (opcode) {
    // The ALU instructions by operation and form, each its own case so that neither is looked
    // up at run time.
    case 0x00: alu_form<std::uint8_t, 0, 0>(); break;
    // The template numbers are the opcode's own bits, the operation in bits 3 to 5 and the form in
    // bits 0 to 2: 2Bh splits into 101b and 011b, operation 5 (SUB) in form 3 (reg, r/m).
    case 0x01: alu_form<T, 0, 1>(); break;
    case 0x02: alu_form<std::uint8_t, 0, 2>(); break;
    case 0x03: alu_form<T, 0, 3>(); break;
    case 0x04: alu_form<std::uint8_t, 0, 4>(); break;
    case 0x05: alu_form<T, 0, 5>(); break;
    case 0x08: alu_form<std::uint8_t, 1, 0>(); break;
    case 0x09: alu_form<T, 1, 1>(); break;
    case 0x0A: alu_form<std::uint8_t, 1, 2>(); break;
    case 0x0B: alu_form<T, 1, 3>(); break;
    case 0x0C: alu_form<std::uint8_t, 1, 4>(); break;
    case 0x0D: alu_form<T, 1, 5>(); break;
    case 0x10: alu_form<std::uint8_t, 2, 0>(); break;
    case 0x11: alu_form<T, 2, 1>(); break;
    case 0x12: alu_form<std::uint8_t, 2, 2>(); break;
    case 0x13: alu_form<T, 2, 3>(); break;
    case 0x14: alu_form<std::uint8_t, 2, 4>(); break;
    case 0x15: alu_form<T, 2, 5>(); break;
    case 0x18: alu_form<std::uint8_t, 3, 0>(); break;
    case 0x19: alu_form<T, 3, 1>(); break;
    case 0x1A: alu_form<std::uint8_t, 3, 2>(); break;
    case 0x1B: alu_form<T, 3, 3>(); break;
    case 0x1C: alu_form<std::uint8_t, 3, 4>(); break;
    case 0x1D: alu_form<T, 3, 5>(); break;
    case 0x20: alu_form<std::uint8_t, 4, 0>(); break;
    case 0x21: alu_form<T, 4, 1>(); break;
    case 0x22: alu_form<std::uint8_t, 4, 2>(); break;
    case 0x23: alu_form<T, 4, 3>(); break;
    case 0x24: alu_form<std::uint8_t, 4, 4>(); break;
    case 0x25: alu_form<T, 4, 5>(); break;
    case 0x28: alu_form<std::uint8_t, 5, 0>(); break;
    case 0x29: alu_form<T, 5, 1>(); break;
    case 0x2A: alu_form<std::uint8_t, 5, 2>(); break;
    case 0x2B: alu_form<T, 5, 3>(); break;
    case 0x2C: alu_form<std::uint8_t, 5, 4>(); break;
    case 0x2D: alu_form<T, 5, 5>(); break;
    case 0x30: alu_form<std::uint8_t, 6, 0>(); break;
    case 0x31: alu_form<T, 6, 1>(); break;
    case 0x32: alu_form<std::uint8_t, 6, 2>(); break;
    case 0x33: alu_form<T, 6, 3>(); break;
    case 0x34: alu_form<std::uint8_t, 6, 4>(); break;
    case 0x35: alu_form<T, 6, 5>(); break;
    case 0x38: alu_form<std::uint8_t, 7, 0>(); break;
    case 0x39: alu_form<T, 7, 1>(); break;
    case 0x3A: alu_form<std::uint8_t, 7, 2>(); break;
    case 0x3B: alu_form<T, 7, 3>(); break;
    case 0x3C: alu_form<std::uint8_t, 7, 4>(); break;
    case 0x3D: alu_form<T, 7, 5>(); break;
    // The segment number lies in bits 3 and 4: 1Eh >> 3 is 3, DS. The slot on the stack is as wide
    // as T, so a 32-bit push takes four bytes for a selector of two.
    case 0x06: case 0x0E: case 0x16: case 0x1E: push<T>(selectors_[opcode >> 3]); break;
    case 0x07: case 0x17: case 0x1F: load_segment(opcode >> 3, static_cast<std::uint16_t>(pop<T>())); break;
    // By the pattern of its neighbours this would be POP CS; it is the escape to the two-byte
    // opcodes instead.
    case 0x0F: return execute_0f<T>();
    case 0x27: decimal_adjust(false); break;
    case 0x2F: decimal_adjust(true); break;
    case 0x37: ascii_adjust(false); break;
    case 0x3F: ascii_adjust(true); break;
    // INC and DEC leave CF as it was, unlike an ADD or SUB of 1, so they do not go through alu.
    case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x45: case 0x46: case 0x47: {
      const T a = reg_of<T>(opcode & 7);
      const T r = static_cast<T>(a + 1);
      flags_.step_result<T>(FlagOp::kInc, a, r);
      set_reg_of<T>(opcode & 7, r);
      break;
    }
    case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F: {
      const T a = reg_of<T>(opcode & 7);
      const T r = static_cast<T>(a - 1);
      flags_.step_result<T>(FlagOp::kDec, a, r);
      set_reg_of<T>(opcode & 7, r);
      break;
    }
    case 0x50: case 0x51: case 0x52: case 0x53: case 0x54: case 0x55: case 0x56: case 0x57:
      push<T>(reg_of<T>(opcode & 7));  // PUSH SP pushes SP as it was
      break;
    // For POP SP the pop moves SP first and the popped value then replaces it, so the value from
    // the stack wins.
    case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F:
      set_reg_of<T>(opcode & 7, pop<T>());
      break;
    // SP is read before the first push, because the fifth slot has to hold its value from before
    // the instruction and each push moves it.
    case 0x60: {
      const T sp = reg_of<T>(kEsp);
      for (std::uint8_t r = kEax; r <= kEdi; ++r) push<T>(r == kEsp ? sp : reg_of<T>(r));
      break;
    }
    // The registers come back in the reverse order of PUSHA. The slot of SP is popped but dropped:
    // writing it would move the stack under the pops that follow.
    case 0x61:
      for (int r = kEdi; r >= kEax; --r) {
        const T v = pop<T>();
        if (r != kEsp) set_reg_of<T>(static_cast<std::uint8_t>(r), v);
      }
      break;
    // The bounds are two signed values side by side in memory, both inclusive: with 0 and 9, an
    // index of 9 passes while 10 and FFFFh (-1) raise the bound interrupt. A register cannot hold
    // the pair, so the register form is an invalid opcode.
    case 0x62: {
      const ModRm m = modrm();
      if (m.mod == 3) {
        fault(kInvalidOpcodeVector);
        break;
      }
      const auto index = static_cast<S>(reg_of<T>(m.reg));
      const auto lower = static_cast<S>(load<T>(m.linear)), upper = static_cast<S>(load<T>(m.linear + sizeof(T)));
      if (index < lower || index > upper) fault(kBoundVector);
      break;
    }
    case 0x68: push<T>(fetch<T>()); break;
    // The byte is sign-extended to the operand size: FEh is pushed as FFFEh or FFFFFFFEh.
    case 0x6A: push<T>(static_cast<T>(static_cast<S>(static_cast<std::int8_t>(fetch8())))); break;
    // The immediate follows the ModRM byte and its displacement, so modrm has to run before the
    // factor is fetched.
    case 0x69: case 0x6B: {
      const ModRm m = modrm();
      const T source = get<T>(m);
      const T factor = opcode == 0x6B ? static_cast<T>(static_cast<S>(static_cast<std::int8_t>(fetch8()))) : fetch<T>();
      set_reg_of<T>(m.reg, imul<T>(source, factor));
      break;
    }
    case 0x6C: case 0x6E: string_op<std::uint8_t>(opcode); break;
    case 0x6D: case 0x6F: string_op<T>(opcode); break;
    // Jcc: each condition its own case.
    case 0x70: jump_short_if(flags_.condition(0)); break;
    // The number of the condition is the low four bits of the opcode; the near jumps (0F 80h on)
    // and SETcc (0F 90h on) use the same numbering.
    case 0x71: jump_short_if(flags_.condition(1)); break;
    case 0x72: jump_short_if(flags_.condition(2)); break;
    case 0x73: jump_short_if(flags_.condition(3)); break;
    case 0x74: jump_short_if(flags_.condition(4)); break;
    case 0x75: jump_short_if(flags_.condition(5)); break;
    case 0x76: jump_short_if(flags_.condition(6)); break;
    case 0x77: jump_short_if(flags_.condition(7)); break;
    case 0x78: jump_short_if(flags_.condition(8)); break;
    case 0x79: jump_short_if(flags_.condition(9)); break;
    case 0x7A: jump_short_if(flags_.condition(10)); break;
    case 0x7B: jump_short_if(flags_.condition(11)); break;
    case 0x7C: jump_short_if(flags_.condition(12)); break;
    case 0x7D: jump_short_if(flags_.condition(13)); break;
    case 0x7E: jump_short_if(flags_.condition(14)); break;
    case 0x7F: jump_short_if(flags_.condition(15)); break;
    // 82h does the same as 80h; 83h differs from 81h in its immediate, and group1 gets the opcode
    // to tell them apart.
    case 0x80: case 0x82: group1<std::uint8_t>(opcode); break;
    case 0x81: case 0x83: group1<T>(opcode); break;
    // TEST is an AND that sets the flags and stores nothing.
    case 0x84: {
      const ModRm m = modrm();
      const std::uint8_t r = get<std::uint8_t>(m) & reg_of<std::uint8_t>(m.reg);
      flags_.result<std::uint8_t>(FlagOp::kLogic, 0, 0, r);
      break;
    }
    case 0x85: {
      const ModRm m = modrm();
      const T r = get<T>(m) & reg_of<T>(m.reg);
      flags_.result<T>(FlagOp::kLogic, 0, 0, r);
      break;
    }
    // The operand's address is fixed by modrm before either side changes, so XCHG BX,[BX] still
    // writes to where BX pointed at the start.
    case 0x86: {
      const ModRm m = modrm();
      const std::uint8_t v = get<std::uint8_t>(m);
      put<std::uint8_t>(m, reg_of<std::uint8_t>(m.reg));
      set_reg_of<std::uint8_t>(m.reg, v);
      break;
    }
    case 0x87: {
      const ModRm m = modrm();
      const T v = get<T>(m);
      put<T>(m, reg_of<T>(m.reg));
      set_reg_of<T>(m.reg, v);
      break;
    }
    case 0x88: { const ModRm m = modrm(); put<std::uint8_t>(m, reg_of<std::uint8_t>(m.reg)); break; }
    case 0x89: { const ModRm m = modrm(); put<T>(m, reg_of<T>(m.reg)); break; }
    case 0x8A: { const ModRm m = modrm(); set_reg_of<std::uint8_t>(m.reg, get<std::uint8_t>(m)); break; }
    case 0x8B: { const ModRm m = modrm(); set_reg_of<T>(m.reg, get<T>(m)); break; }
    // A store to memory is two bytes wide whatever the operand size; only the register form
    // follows T.
    case 0x8C: {
      const ModRm m = modrm();
      if (m.reg >= kSegments) {
        fault(kInvalidOpcodeVector);
      } else if (m.mod == 3) {
        set_reg_of<T>(m.rm, selectors_[m.reg]);  // a 32-bit register gets the selector zero-extended
      } else {
        store<std::uint16_t>(m.linear, selectors_[m.reg]);
      }
      break;
    }
    // LEA takes the offset alone, without a segment base, and reads no memory. A register operand
    // has no address, hence the fault; a 16-bit T keeps the low word of a 32-bit address.
    case 0x8D: {
      const ModRm m = modrm();
      if (m.mod == 3) fault(kInvalidOpcodeVector);
      else set_reg_of<T>(m.reg, static_cast<T>(m.offset));
      break;
    }
    case 0x8E: {
      const ModRm m = modrm();
      if (!load_segment(m.reg, get<std::uint16_t>(m))) fault(kInvalidOpcodeVector);
      break;
    }
    case 0x8F: {
      // The destination's address is worked out with SP already past the popped value.
      const T v = pop<T>();
      const ModRm m = modrm();
      put<T>(m, v);
      break;
    }
    // By its encoding this is XCHG AX,AX, which changes nothing, so it needs no work.
    case 0x90: break;
    case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97: {
      const T v = reg_of<T>(opcode & 7);
      set_reg_of<T>(opcode & 7, reg_of<T>(kEax));
      set_reg_of<T>(kEax, v);
      break;
    }
    // CBW turns AL into AX and CWDE turns AX into EAX, both with the sign: AL 80h gives AX FF80h,
    // and the upper half of EAX stays.
    case 0x98:
      if constexpr (sizeof(T) == 4) regs_[kEax] = static_cast<std::uint32_t>(static_cast<std::int16_t>(regs_[kEax]));
      else set_reg16(kEax, static_cast<std::uint16_t>(static_cast<std::int8_t>(regs_[kEax])));
      break;
    // DX or EDX becomes a copy of the accumulator's sign bit, all ones or all zeros, which makes
    // the pair a signed dividend.
    case 0x99: {
      const bool negative = (reg_of<T>(kEax) & sign_bit<T>()) != 0;
      set_reg_of<T>(kEdx, negative ? static_cast<T>(~T{0}) : T{0});
      break;
    }
    // The offset comes before the selector in the encoding, so it is fetched in a statement of its
    // own. Only its low 16 bits are used, as a FarPtr has no room for more.
    case 0x9A: {
      const T offset = fetch<T>();
      far_call<T>(FarPtr{fetch16(), static_cast<std::uint16_t>(offset)});
      break;
    }
    case 0x9B: break;  // WAIT: no coprocessor to wait for
    case 0x9C: push<T>(static_cast<T>((flags_.value() & kWritableFlags) | kAlwaysOne)); break;
    case 0x9D: set_eflags(pop<T>()); break;
    // Byte register 4 is AH, since the byte numbers 4 to 7 name the high halves of AX to BX. OF is
    // not among the flags taken, so SAHF leaves it alone.
    case 0x9E: flags_.assign(kSign | kZero | kAuxiliary | kParity | kCarry, reg_of<std::uint8_t>(4)); break;
    case 0x9F: set_reg_of<std::uint8_t>(4, static_cast<std::uint8_t>((flags_.value() & 0xD5) | kAlwaysOne)); break;
    // The offset stands in the instruction without a ModRM byte. Its width follows the address
    // size, not the operand size: A1h with a 66h prefix loads EAX from a 16-bit offset.
    case 0xA0: case 0xA1: case 0xA2: case 0xA3: {
      const std::uint32_t offset = address32_ ? fetch32() : fetch16();
      const std::uint32_t linear = data_base(kDs) + offset;
      switch (opcode) {
        case 0xA0: set_reg_of<std::uint8_t>(kEax, load<std::uint8_t>(linear)); break;
        case 0xA1: set_reg_of<T>(kEax, load<T>(linear)); break;
        case 0xA2: store<std::uint8_t>(linear, reg_of<std::uint8_t>(kEax)); break;
        default: store<T>(linear, reg_of<T>(kEax)); break;
      }
      break;
    }
    case 0xA4: case 0xA6: case 0xAA: case 0xAC: case 0xAE: string_op<std::uint8_t>(opcode); break;
    case 0xA5: case 0xA7: case 0xAB: case 0xAD: case 0xAF: string_op<T>(opcode); break;
    case 0xA8: flags_.result<std::uint8_t>(FlagOp::kLogic, 0, 0, reg_of<std::uint8_t>(kEax) & fetch8()); break;
    case 0xA9: flags_.result<T>(FlagOp::kLogic, 0, 0, reg_of<T>(kEax) & fetch<T>()); break;
    case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6: case 0xB7:
      set_reg_of<std::uint8_t>(opcode & 7, fetch8());
      break;
    case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
      set_reg_of<T>(opcode & 7, fetch<T>());
      break;
    // modrm gets a statement of its own because C++ leaves the order of function arguments open,
    // and the count has to be fetched after the operand's bytes.
    case 0xC0: { const ModRm m = modrm(); group2<std::uint8_t>(m, fetch8()); break; }
    case 0xC1: { const ModRm m = modrm(); group2<T>(m, fetch8()); break; }
    case 0xD0: group2<std::uint8_t>(modrm(), 1); break;
    case 0xD1: group2<T>(modrm(), 1); break;
    case 0xD2: group2<std::uint8_t>(modrm(), reg_of<std::uint8_t>(kEcx)); break;
    case 0xD3: group2<T>(modrm(), reg_of<std::uint8_t>(kEcx)); break;
    // The release count is fetched before the jump changes eip_, and added after the pop: a 16-bit
    // RET 4 with SP at 0FF0h takes the return address, reaches 0FF2h and ends at 0FF6h. The sum
    // wraps at 64K.
    case 0xC2: {
      const std::uint16_t release = fetch16();
      jump_near(pop<T>());
      set_reg16(kEsp, static_cast<std::uint16_t>(regs_[kEsp] + release));
      break;
    }
    case 0xC3: jump_near(pop<T>()); break;
    case 0xC4: if (!load_far_pointer<T>(kEs)) fault(kInvalidOpcodeVector); break;
    case 0xC5: if (!load_far_pointer<T>(kDs)) fault(kInvalidOpcodeVector); break;
    case 0xC6: { const ModRm m = modrm(); put<std::uint8_t>(m, fetch8()); break; }
    case 0xC7: { const ModRm m = modrm(); put<T>(m, fetch<T>()); break; }
    case 0xC8: enter<T>(); break;
    // SP goes back to the frame before the pop, so that the pop finds the saved BP; the upper half
    // of ESP is kept.
    case 0xC9:
      set_reg16(kEsp, static_cast<std::uint16_t>(regs_[kEbp]));
      set_reg_of<T>(kEbp, pop<T>());
      break;
    case 0xCA: far_return<T>(fetch16(), false); break;
    case 0xCB: far_return<T>(0, false); break;
    case 0xCC: interrupt(kBreakpointVector); break;
    // The vector byte is fetched before the interrupt is entered, so eip_ already lies past the
    // whole instruction when the return address is taken.
    case 0xCD: interrupt(fetch8()); break;
    case 0xCE: if (flags_.of()) interrupt(kOverflowVector); break;
    case 0xCF: far_return<T>(0, true); break;
    // AAM splits AL by the immediate, normally 10: AL = 53 gives AH = 5 and AL = 3. A base of 0
    // raises the divide error before the division can happen in the host.
    case 0xD4: {
      const std::uint8_t base = fetch8();
      if (base == 0) {
        fault(kDivideErrorVector);
        break;
      }
      const std::uint8_t al = reg_of<std::uint8_t>(kEax);
      set_reg16(kEax, static_cast<std::uint16_t>(((al / base) << 8) | (al % base)));
      flags_.szp<std::uint8_t>(static_cast<std::uint8_t>(al % base), 0);
      break;
    }
    // AAD is the reverse: AH = 5 and AL = 3 give AL = 53. The sum is cut to a byte, and writing it
    // as a word clears AH.
    case 0xD5: {
      const std::uint8_t base = fetch8();
      const auto al = static_cast<std::uint8_t>(reg_of<std::uint8_t>(kEax) + reg_of<std::uint8_t>(4) * base);
      set_reg16(kEax, al);
      flags_.szp<std::uint8_t>(al, 0);
      break;
    }
    case 0xD6: set_reg_of<std::uint8_t>(kEax, flags_.cf() ? 0xFF : 0x00); break;  // SALC
    // With 16-bit addresses the sum wraps within the segment: BX = FFF0h and AL = 20h read offset
    // 0010h, not 10010h.
    case 0xD7: {
      const std::uint32_t index = (address32_ ? regs_[kEbx] : regs_[kEbx] & 0xFFFF) + reg_of<std::uint8_t>(kEax);
      set_reg_of<std::uint8_t>(kEax, load<std::uint8_t>(data_base(kDs) + (address32_ ? index : index & 0xFFFF)));
      break;
    }
    case 0xE0: case 0xE1: case 0xE2: case 0xE3: loop<T>(opcode); break;
    case 0xE4: set_reg_of<std::uint8_t>(kEax, port_in<std::uint8_t>(fetch8())); break;
    case 0xE5: set_reg_of<T>(kEax, port_in<T>(fetch8())); break;
    case 0xE6: port_out<std::uint8_t>(fetch8(), reg_of<std::uint8_t>(kEax)); break;
    case 0xE7: port_out<T>(fetch8(), reg_of<T>(kEax)); break;
    case 0xEC: set_reg_of<std::uint8_t>(kEax, port_in<std::uint8_t>(reg16(kEdx))); break;
    case 0xED: set_reg_of<T>(kEax, port_in<T>(reg16(kEdx))); break;
    case 0xEE: port_out<std::uint8_t>(reg16(kEdx), reg_of<std::uint8_t>(kEax)); break;
    case 0xEF: port_out<T>(reg16(kEdx), reg_of<T>(kEax)); break;
    // The displacement is fetched first, since the pushed return address and the target both count
    // from the end of the instruction. For a 16-bit T backward jumps rely on the low word: 0103h +
    // FFFDh is 10100h, which means 0100h.
    case 0xE8: {
      const T displacement = fetch<T>();
      push<T>(static_cast<T>(eip_));
      jump_near(eip_ + displacement);
      break;
    }
    case 0xE9: {
      const T displacement = fetch<T>();
      jump_near(eip_ + displacement);
      break;
    }
    case 0xEA: {
      const T offset = fetch<T>();
      jump(FarPtr{fetch16(), static_cast<std::uint16_t>(offset)});
      break;
    }
    case 0xEB: {
      const auto displacement = static_cast<std::int8_t>(fetch8());
      jump_near(eip_ + static_cast<std::uint32_t>(displacement));
      break;
    }
    // eip_ is already past the HLT, so the caller that lets time pass goes on with the next
    // instruction.
    case 0xF4: return StepOutcome::kHalted;
    case 0xF5: flags_.assign(kCarry, flags_.cf() ? 0 : kCarry); break;
    case 0xF6: group3<std::uint8_t>(modrm()); break;
    case 0xF7: group3<T>(modrm()); break;
    case 0xF8: flags_.assign(kCarry, 0); break;
    case 0xF9: flags_.assign(kCarry, kCarry); break;
    case 0xFA: flags_.assign(kInterrupt, 0); break;
    case 0xFB:
      // The instruction after an STI that sets IF still runs before any interrupt (STI; HLT).
      if (!flags_.control(kInterrupt)) shadow_ = true;
      flags_.assign(kInterrupt, kInterrupt);
      break;
    case 0xFC: flags_.assign(kDirection, 0); break;
    case 0xFD: flags_.assign(kDirection, kDirection); break;
    // Only /0 (INC) and /1 (DEC) exist for bytes; the other values of the reg field fault without
    // writing the operand.
    case 0xFE: {
      const ModRm m = modrm();
      const std::uint8_t a = get<std::uint8_t>(m);
      if (m.reg > 1) {
        fault(kInvalidOpcodeVector);
        break;
      }
      const auto r = static_cast<std::uint8_t>(m.reg == 0 ? a + 1 : a - 1);
      flags_.step_result<std::uint8_t>(m.reg == 0 ? FlagOp::kInc : FlagOp::kDec, a, r);
      put<std::uint8_t>(m, r);
      break;
    }
    case 0xFF: group5<T>(); break;
    default:
      if (opcode >= kFirstCoprocessorOpcode && opcode <= kLastCoprocessorOpcode) {
        // start_ lies before the prefixes, so eip_ points at the whole instruction again and the
        // caller can decode it from the beginning; the opcode is kept so it can tell which one
        // stopped the run.
        eip_ = start_;
        coprocessor_opcode_ = opcode;
        return StepOutcome::kCoprocessor;
      }
      fault(kInvalidOpcodeVector);  // 63h ARPL (protected mode only), F1h
      break;
  }
  return StepOutcome::kRan;
}

// Form 0: r/m, reg; 1: the same with words; 2 and 3: reg, r/m; 4 and 5: AL or eAX, immediate.
template <typename T, unsigned kOp, unsigned kForm>
[[gnu::always_inline]] inline void X86Interpreter::alu_form() {
  // CMP is a SUB that keeps only the flags, so its result is not written back in any form.
  constexpr unsigned kCompare = 7;
  if constexpr (kForm < 2) {
    // The operand is decoded once and used for both the read and the write; a second modrm call
    // would eat the bytes of the next instruction.
    const ModRm m = modrm();
    const T r = alu<T>(kOp, get<T>(m), reg_of<T>(m.reg));
    if constexpr (kOp != kCompare) put<T>(m, r);
  } else if constexpr (kForm < 4) {
    const ModRm m = modrm();
    const T r = alu<T>(kOp, reg_of<T>(m.reg), get<T>(m));
    if constexpr (kOp != kCompare) set_reg_of<T>(m.reg, r);
  } else {
    const T r = alu<T>(kOp, reg_of<T>(kEax), fetch<T>());
    if constexpr (kOp != kCompare) set_reg_of<T>(kEax, r);
  }
}

[[gnu::always_inline]] inline void X86Interpreter::jump_short_if(bool condition) {
  // The displacement is fetched even when the jump is not taken, or eip_ would stop on it. It is
  // signed and counts from the next instruction: FEh is -2, which leads back to the start of a
  // two-byte jump.
  const auto displacement = static_cast<std::int8_t>(fetch8());
  if (condition) jump_near(eip_ + static_cast<std::uint32_t>(displacement));
}

// Runs one instruction with all its prefixes. The fields reset here describe only the current
// instruction, so nothing of a prefix may carry over to the next.
[[gnu::always_inline]] inline StepOutcome X86Interpreter::step_inline() {
  // TF is read before the instruction runs: a POPF or IRET that sets it causes no trap of its own,
  // the first comes after the instruction that follows.
  const bool trap = flags_.control(kTrap);
  // The shadow set by an STI outlasts the gate's look before the next instruction and ends here,
  // as that instruction starts.
  shadow_ = false;
  interrupted_ = false;
  start_ = eip_;
  override_ = -1;
  operand32_ = address32_ = false;
  repeat_ = 0;
  std::uint8_t opcode = fetch8();
  // Most instructions have no prefix, or one: a look in a table, not a jump through one.
  for (unsigned length = 1; kPrefixes[opcode] != Prefix::kNone; ++length) {
    // length counts the bytes fetched so far: fourteen prefixes and an opcode as the fifteenth
    // byte pass, while a fifteenth byte that is still a prefix faults.
    if (length == kLongestInstruction) {
      fault(kGeneralProtectionVector);
      return StepOutcome::kRan;
    }
    if (opcode == 0x66) operand32_ = true;  // the most frequent, in code for the 386
    else if (opcode == 0x67) address32_ = true;
    else take_prefix(opcode);
    opcode = fetch8();
  }
  // The operand size is decided once here; below this point it is part of the type and costs no
  // test.
  const StepOutcome outcome = operand32_ ? execute<std::uint32_t>(opcode) : execute<std::uint16_t>(opcode);
  // The single-step trap comes after an instruction that started with TF set, unless the
  // instruction entered an interrupt handler itself (which clears TF).
  if (trap && !interrupted_ && outcome == StepOutcome::kRan) interrupt(kSingleStepVector);
  return outcome;
}

// When prefixes of one kind repeat, the last segment or repeat prefix wins, while a second 66h or
// 67h changes nothing.
inline void X86Interpreter::take_prefix(std::uint8_t prefix) {
  switch (kPrefixes[prefix]) {
    case Prefix::kSegment:
      // The place in kSegmentOverride is the segment number itself, ES, CS, SS, DS, FS, GS from 0
      // on, so the order of that table matters: 2Eh is at 1, CS.
      override_ = static_cast<int>(std::find(std::begin(kSegmentOverride), std::end(kSegmentOverride), prefix) -
                                   std::begin(kSegmentOverride));
      break;
    case Prefix::kOperandSize: operand32_ = true; break;
    case Prefix::kAddressSize: address32_ = true; break;
    // The byte itself is kept, as string_op has to tell F3h from F2h for compares; 0 means no
    // prefix.
    case Prefix::kRepeat: repeat_ = prefix; break;
    default: break;  // LOCK: one processor, nothing to lock out
  }
}

// Gate is a template parameter so that its check can be inlined into the loop. kRan as the result
// means that the gate ended the run; any other outcome comes from the last instruction.
template <typename Gate>
StepOutcome X86Interpreter::run(Gate& gate) {
  // The gate is asked before the first instruction too, so a run may execute none at all.
  while (gate.before_instruction(*this)) {
    const StepOutcome outcome = step_inline();
    if (outcome != StepOutcome::kRan) return outcome;
  }
  return StepOutcome::kRan;
}

}  // namespace quillbox::platform::x86
