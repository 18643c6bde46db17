// The x86 interpreter's two-byte (0Fh) opcodes of the 386 and 486 and its string instructions.
#include <type_traits>

#include "platform/cpu/x86_arithmetic.h"
#include "platform/cpu/x86_interpreter.h"

namespace quillbox::platform::x86 {

namespace {

// Carries out the opcodes behind the 0Fh escape and the string instructions, both called from the
// inline execute of the dispatch header. execute_0f fetches the second opcode byte and acts on it
// in the same way as execute, sending bit tests and scans to helpers of their own. string_op
// decides how often an element is handled: once, as one block copy, or in a loop over string_step,
// which moves a single element and steps SI and DI. Counts and indexes stay in the registers,
// whose upper halves survive 16-bit addressing.
constexpr std::uint8_t kMovs = 0xA4, kCmps = 0xA6, kStos = 0xAA, kLods = 0xAC, kScas = 0xAE;
constexpr std::uint8_t kIns = 0x6C;  // and OUTS, 6Eh
constexpr std::uint8_t kRepe = 0xF3;
// The number of offsets a 16-bit address can reach; a block that would pass it has to wrap.
constexpr std::uint32_t kOffsetSpace = 0x10000;

}  // namespace

template <typename T>
StepOutcome X86Interpreter::execute_0f() {
  using S = std::make_signed_t<T>;
  const std::uint8_t opcode = fetch8();
  switch (opcode) {
    case 0x01: {
      const ModRm m = modrm();
      constexpr std::uint8_t kStoreMachineStatus = 4;
      if (m.reg != kStoreMachineStatus) {
        fault(kInvalidOpcodeVector);  // descriptor tables and LMSW: no protected mode here
        break;
      }
      // Two bytes are written whatever the operand size, to a register as well as to memory.
      put<std::uint16_t>(m, 0);  // SMSW: real mode, no coprocessor
      break;
    }
    case 0x06: break;  // CLTS: no task switches to tell of
    case 0x80: case 0x81: case 0x82: case 0x83: case 0x84: case 0x85: case 0x86: case 0x87:
    case 0x88: case 0x89: case 0x8A: case 0x8B: case 0x8C: case 0x8D: case 0x8E: case 0x8F: {
      const T displacement = fetch<T>();
      if (flags_.condition(opcode & 0xF)) jump_near(eip_ + displacement);
      break;
    }
    case 0x90: case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97:
    case 0x98: case 0x99: case 0x9A: case 0x9B: case 0x9C: case 0x9D: case 0x9E: case 0x9F: {
      const ModRm m = modrm();
      put<std::uint8_t>(m, flags_.condition(opcode & 0xF) ? 1 : 0);
      break;
    }
    case 0xA0: push<T>(selectors_[kFs]); break;
    case 0xA1: set_segment(kFs, static_cast<std::uint16_t>(pop<T>())); break;
    case 0xA8: push<T>(selectors_[kGs]); break;
    case 0xA9: set_segment(kGs, static_cast<std::uint16_t>(pop<T>())); break;
    // Bits 3 and 4 of the opcode select the operation: A3h gives 0 (BT), ABh 1 (BTS), B3h 2 (BTR)
    // and BBh 3 (BTC).
    case 0xA3: case 0xAB: case 0xB3: case 0xBB: {
      const ModRm m = modrm();
      bit_test<T>(m, reg_of<T>(m.reg), (opcode >> 3) & 3, true);
      break;
    }
    // The reg field names the operation as 4 to 7, so its low two bits give the same 0 to 3.
    case 0xBA: {
      const ModRm m = modrm();
      const std::uint8_t bit = fetch8();
      if (m.reg < 4) fault(kInvalidOpcodeVector);
      else bit_test<T>(m, bit, m.reg & 3, false);
      break;
    }
    // An odd opcode takes the count from CL, an even one from a byte after the operand; those
    // below A8h shift left (SHLD), the others right (SHRD).
    case 0xA4: case 0xA5: case 0xAC: case 0xAD: {
      const ModRm m = modrm();
      const unsigned count = (opcode & 1) != 0 ? reg_of<std::uint8_t>(kEcx) : fetch8();
      const T r = double_shift<T>(get<T>(m), reg_of<T>(m.reg), count, opcode < 0xA8);
      // The count works modulo 32, so a count of 0 or 32 leaves the operand unwritten.
      if ((count & 0x1F) != 0) put<T>(m, r);
      break;
    }
    case 0xAF: {
      const ModRm m = modrm();
      set_reg_of<T>(m.reg, imul<T>(reg_of<T>(m.reg), get<T>(m)));
      break;
    }
    case 0xB0: case 0xB1: {
      const ModRm m = modrm();
      // The unnamed argument only carries the width. The accumulator is compared with the operand:
      // if equal, the operand gets the register, otherwise the accumulator gets the operand, ready
      // for another try.
      const auto exchange = [&]<typename U>(U) {
        const U dest = get<U>(m);
        alu<U>(7, reg_of<U>(kEax), dest);
        if (flags_.zf()) put<U>(m, reg_of<U>(m.reg));
        else set_reg_of<U>(kEax, dest);
      };
      if (opcode == 0xB0) exchange(std::uint8_t{});
      else exchange(T{});
      break;
    }
    case 0xB2: if (!load_far_pointer<T>(kSs)) fault(kInvalidOpcodeVector); break;
    case 0xB4: if (!load_far_pointer<T>(kFs)) fault(kInvalidOpcodeVector); break;
    case 0xB5: if (!load_far_pointer<T>(kGs)) fault(kInvalidOpcodeVector); break;
    case 0xB6: { const ModRm m = modrm(); set_reg_of<T>(m.reg, get<std::uint8_t>(m)); break; }
    case 0xB7: { const ModRm m = modrm(); set_reg_of<T>(m.reg, static_cast<T>(get<std::uint16_t>(m))); break; }
    case 0xBE: {
      const ModRm m = modrm();
      set_reg_of<T>(m.reg, static_cast<T>(static_cast<S>(static_cast<std::int8_t>(get<std::uint8_t>(m)))));
      break;
    }
    case 0xBF: {
      const ModRm m = modrm();
      set_reg_of<T>(m.reg, static_cast<T>(static_cast<S>(static_cast<std::int16_t>(get<std::uint16_t>(m)))));
      break;
    }
    case 0xBC: case 0xBD: bit_scan<T>(modrm(), opcode == 0xBD); break;
    case 0xC0: case 0xC1: {
      const ModRm m = modrm();
      const auto exchange_add = [&]<typename U>(U) {
        const U dest = get<U>(m);
        const U sum = alu<U>(0, dest, reg_of<U>(m.reg));
        // The register is written before the sum, so that with the same register on both sides the
        // sum is what remains.
        set_reg_of<U>(m.reg, dest);
        put<U>(m, sum);
      };
      if (opcode == 0xC0) exchange_add(std::uint8_t{});
      else exchange_add(T{});
      break;
    }
    case 0xC8: case 0xC9: case 0xCA: case 0xCB: case 0xCC: case 0xCD: case 0xCE: case 0xCF:
      // All four bytes are turned round whatever the operand size: 12345678h becomes 78563412h.
      regs_[opcode & 7] = __builtin_bswap32(regs_[opcode & 7]);
      break;
    default:
      fault(kInvalidOpcodeVector);  // CPUID among them: a 386 has none
      break;
  }
  return StepOutcome::kRan;
}

// BT BTS BTR BTC (op 0-3): CF gets the bit, which is then left, set, cleared or flipped. A bit
// number from a register reaches beyond a memory operand, signed; an immediate one stays inside.
template <typename T>
void X86Interpreter::bit_test(const ModRm& m, std::uint32_t bit, unsigned op, bool from_register) {
  using S = std::make_signed_t<T>;
  constexpr unsigned kBits = bits_of<T>();
  ModRm at = m;
  if (m.mod != 3 && from_register) {
    // The shift keeps the sign, so bit numbers below 0 reach words below the operand: with 16-bit
    // words, bit -1 (FFFFh) is bit 15 of the word two bytes down, and bit 35 is bit 3 of the word
    // four bytes up.
    const auto words = static_cast<std::int32_t>(static_cast<S>(static_cast<T>(bit))) >> (kBits == 32 ? 5 : 4);
    at.linear += static_cast<std::uint32_t>(words) * sizeof(T);
  }
  const unsigned n = bit & (kBits - 1);
  const T v = get<T>(at);
  const T mask = static_cast<T>(T{1} << n);
  flags_.assign(kCarry, (v & mask) != 0 ? kCarry : 0);
  switch (op) {
    case 1: put<T>(at, static_cast<T>(v | mask)); break;
    case 2: put<T>(at, static_cast<T>(v & ~mask)); break;
    case 3: put<T>(at, static_cast<T>(v ^ mask)); break;
    default: break;
  }
}

// BSF and BSR: ZF set and the destination kept for a source of 0.
template <typename T>
void X86Interpreter::bit_scan(const ModRm& m, bool reverse) {
  // Widening to 32 bits makes the 31 below right for both sizes: 0100h has 23 leading zeros, so
  // BSR gives 8. The builtins are undefined for 0, hence the test.
  const std::uint32_t v = get<T>(m);
  flags_.assign(kZero, v == 0 ? kZero : 0);
  if (v != 0) set_reg_of<T>(m.reg, static_cast<T>(reverse ? 31 - __builtin_clz(v) : __builtin_ctz(v)));
}

// MOVS CMPS STOS LODS SCAS INS OUTS, with a REP, REPE or REPNE prefix run to their end. A block
// move forward inside both segments is one copy.
template <typename T>
void X86Interpreter::string_op(std::uint8_t opcode) {
  // The low bit of the opcode only tells bytes from words, which T already does: A5h becomes A4h,
  // MOVS.
  const std::uint8_t kind = opcode & 0xFE;
  const bool backward = flags_.control(kDirection);
  const std::uint32_t step = backward ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(sizeof(T))) : sizeof(T);
  if (repeat_ == 0) {
    string_step<T>(kind, step);
    return;
  }
  const std::uint32_t mask = address32_ ? 0xFFFFFFFFu : 0xFFFFu;
  std::uint32_t count = regs_[kEcx] & mask;
  if (kind == kMovs && !backward && !address32_ && count != 0) {
    const std::uint32_t bytes = count * sizeof(T);
    const std::uint32_t si = regs_[kEsi] & 0xFFFF, di = regs_[kEdi] & 0xFFFF;
    const std::uint32_t from = data_base(kDs) + si, to = bases_[kEs] + di;
    // A move of words into its own source repeats them word by word: left to the loop.
    const bool repeats_words = sizeof(T) > 1 && (to & kAddressMask) > (from & kAddressMask) &&
                               (to & kAddressMask) < (from & kAddressMask) + bytes;
    // A block ending exactly at 64K still fits, and its index becomes 0 as in the loop.
    // Overlapping byte moves take this path too, which holds only while mem_.copy goes upward a
    // byte at a time.
    if (si + bytes <= kOffsetSpace && di + bytes <= kOffsetSpace && !repeats_words) {
      mem_.copy(to, from, bytes);
      set_reg16(kEsi, static_cast<std::uint16_t>(si + bytes));
      set_reg16(kEdi, static_cast<std::uint16_t>(di + bytes));
      set_reg16(kEcx, 0);
      return;
    }
  }
  const bool compares = kind == kCmps || kind == kScas;
  // A count of 0 runs nothing and leaves the flags as they were.
  while (count != 0) {
    string_step<T>(kind, step);
    count = (count - 1) & mask;
    // Only CMPS and SCAS look at ZF: REPE stops at the first difference, REPNE at the first match.
    // The element that stops it is counted: REPNE SCASB with CX = 5 and a match at the third byte
    // leaves CX = 2 and DI just past it.
    if (compares && flags_.zf() != (repeat_ == kRepe)) break;
  }
  regs_[kEcx] = (regs_[kEcx] & ~mask) | count;
}

template <typename T>
void X86Interpreter::string_step(std::uint8_t kind, std::uint32_t step) {
  const std::uint32_t mask = address32_ ? 0xFFFFFFFFu : 0xFFFFu;
  const std::uint32_t si = regs_[kEsi] & mask, di = regs_[kEdi] & mask;
  // A segment prefix can redirect the source only; the destination is in ES regardless.
  const std::uint32_t source = data_base(kDs) + si, dest = bases_[kEs] + di;
  bool uses_si = true, uses_di = true;
  switch (kind) {
    case kMovs: store<T>(dest, load<T>(source)); break;
    case kCmps: alu<T>(7, load<T>(source), load<T>(dest)); break;
    case kStos: store<T>(dest, reg_of<T>(kEax)), uses_si = false; break;
    case kLods: set_reg_of<T>(kEax, load<T>(source)), uses_di = false; break;
    case kScas: alu<T>(7, reg_of<T>(kEax), load<T>(dest)), uses_si = false; break;
    case kIns: store<T>(dest, port_in<T>(reg16(kEdx))), uses_si = false; break;
    default: port_out<T>(reg16(kEdx), load<T>(source)), uses_di = false; break;  // OUTS
  }
  // The index wraps within the address size and the upper half stays: SI = FFFFh plus 1 becomes 0
  // without a carry into ESI.
  if (uses_si) regs_[kEsi] = (regs_[kEsi] & ~mask) | ((si + step) & mask);
  if (uses_di) regs_[kEdi] = (regs_[kEdi] & ~mask) | ((di + step) & mask);
}

// The bodies are in this source while their callers include only the headers, so each width in use
// has to be instantiated here.
template StepOutcome X86Interpreter::execute_0f<std::uint16_t>();
template StepOutcome X86Interpreter::execute_0f<std::uint32_t>();
template void X86Interpreter::string_op<std::uint8_t>(std::uint8_t);
template void X86Interpreter::string_op<std::uint16_t>(std::uint8_t);
template void X86Interpreter::string_op<std::uint32_t>(std::uint8_t);

}  // namespace quillbox::platform::x86
