// The arithmetic of the x86 interpreter's instructions that set flags: ALU operations, shifts
// and rotates, multiplication and division, decimal adjustment. For the interpreter's own
// sources only. Flags a 386 leaves undefined get a value that depends only on the operands.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include "platform/cpu/x86_interpreter.h"

namespace quillbox::platform::x86 {

template <typename T>
constexpr unsigned bits_of() {
  return 8 * sizeof(T);
}

// The double-width type that holds a product or a dividend of T.
template <typename T>
using Wide = std::conditional_t<sizeof(T) == 4, std::uint64_t, std::uint32_t>;
template <typename T>
using SignedWide = std::make_signed_t<Wide<T>>;

// ADD OR ADC SBB AND SUB XOR CMP, by their encoding; CMP's result is SUB's.
template <typename T>
[[gnu::always_inline]] inline T X86Interpreter::alu(unsigned op, T a, T b) {
  T r;
  switch (op) {
    case 0: r = static_cast<T>(a + b); flags_.result<T>(FlagOp::kAdd, a, b, r); break;
    case 1: r = static_cast<T>(a | b); flags_.result<T>(FlagOp::kLogic, a, b, r); break;
    case 2: {
      const bool carry = flags_.cf();
      r = static_cast<T>(a + b + carry);
      flags_.result<T>(carry ? FlagOp::kAdc : FlagOp::kAdd, a, b, r);
      break;
    }
    case 3: {
      const bool borrow = flags_.cf();
      r = static_cast<T>(a - b - borrow);
      flags_.result<T>(borrow ? FlagOp::kSbb : FlagOp::kSub, a, b, r);
      break;
    }
    case 4: r = static_cast<T>(a & b); flags_.result<T>(FlagOp::kLogic, a, b, r); break;
    case 6: r = static_cast<T>(a ^ b); flags_.result<T>(FlagOp::kLogic, a, b, r); break;
    default: r = static_cast<T>(a - b); flags_.result<T>(FlagOp::kSub, a, b, r); break;
  }
  return r;
}

// ROL ROR RCL RCR SHL SHR SAL SAR by their encoding. The count is taken modulo 32, as a 386
// does; a count of 0 changes nothing. OF is worked out for every count (a 386 defines it for a
// count of 1 only); the rotates change only CF and OF.
template <typename T>
inline T X86Interpreter::shift(unsigned op, T value, unsigned count) {
  constexpr unsigned kBits = bits_of<T>();
  constexpr std::uint32_t kSignBit = sign_bit<T>();
  count &= 0x1F;
  if (count == 0) return value;
  const std::uint32_t v = value;
  const auto msb = [](std::uint32_t x) { return (x & kSignBit) != 0; };
  const auto carry_and_overflow = [this](bool cf, bool of) {
    flags_.assign(kCarry | kOverflow, (cf ? kCarry : 0) | (of ? kOverflow : 0));
  };
  switch (op) {
    case 0: {
      const unsigned n = count % kBits;
      const auto r = static_cast<T>(n == 0 ? v : (v << n) | (v >> (kBits - n)));
      const bool cf = (r & 1) != 0;
      carry_and_overflow(cf, msb(r) != cf);
      return r;
    }
    case 1: {
      const unsigned n = count % kBits;
      const auto r = static_cast<T>(n == 0 ? v : (v >> n) | (v << (kBits - n)));
      carry_and_overflow(msb(r), msb(r) != msb(static_cast<std::uint32_t>(r) << 1));
      return r;
    }
    case 2: case 3: {
      // Through CF: a rotate of kBits + 1 bits.
      const unsigned n = kBits == 32 ? count : count % (kBits + 1);
      bool cf = flags_.cf();
      std::uint32_t r = v;
      const bool of_before = msb(r) != cf;
      for (unsigned i = 0; i < n; ++i) {
        if (op == 2) {
          const bool out = msb(r);
          r = ((r << 1) | (cf ? 1u : 0u)) & static_cast<T>(~T{0});
          cf = out;
        } else {
          const bool out = (r & 1) != 0;
          r = (r >> 1) | (cf ? kSignBit : 0u);
          cf = out;
        }
      }
      carry_and_overflow(cf, op == 2 ? msb(r) != cf : of_before);
      return static_cast<T>(r);
    }
    case 4: case 6: {
      const auto r = static_cast<T>(v << count);
      const bool cf = count <= kBits && ((v >> (kBits - count)) & 1) != 0;
      flags_.szp<T>(r, (cf ? kCarry : 0) | (msb(r) != cf ? kOverflow : 0));
      return r;
    }
    case 5: {
      const auto r = static_cast<T>(v >> count);
      const bool cf = ((v >> (count - 1)) & 1) != 0;
      flags_.szp<T>(r, (cf ? kCarry : 0) | (msb(v) ? kOverflow : 0));
      return r;
    }
    default: {
      const std::int32_t extended = static_cast<std::int32_t>(v << (32 - kBits)) >> (32 - kBits);
      const auto r = static_cast<T>(extended >> count);
      const bool cf = ((extended >> (count - 1)) & 1) != 0;
      flags_.szp<T>(r, cf ? kCarry : 0);
      return r;
    }
  }
}

// SHLD (left) and SHRD: `dest` shifted with bits of `source` coming in.
template <typename T>
inline T X86Interpreter::double_shift(T dest, T source, unsigned count, bool left) {
  constexpr unsigned kBits = bits_of<T>();
  count &= 0x1F;
  if (count == 0) return dest;
  const std::uint64_t d = dest, s = source;
  T r;
  bool cf;
  if (left) {
    const std::uint64_t joined = (d << kBits) | s;
    r = static_cast<T>((joined << count) >> kBits);
    cf = ((joined >> (2 * kBits - count)) & 1) != 0;
  } else {
    const std::uint64_t joined = (s << kBits) | d;
    r = static_cast<T>(joined >> count);
    cf = ((joined >> (count - 1)) & 1) != 0;
  }
  const bool of = ((r ^ dest) & sign_bit<T>()) != 0;
  flags_.szp<T>(r, (cf ? kCarry : 0) | (of ? kOverflow : 0));
  return r;
}

// MUL and the one-operand IMUL: AL, AX or EAX times `value` into AX, DX:AX or EDX:EAX. CF and OF
// tell whether the upper half holds more than the lower half's extension.
template <typename T>
inline void X86Interpreter::multiply(T value, bool is_signed) {
  using S = std::make_signed_t<T>;
  using W = Wide<T>;
  using SW = SignedWide<T>;
  const T a = reg_of<T>(kEax);
  const W product = is_signed ? static_cast<W>(static_cast<SW>(static_cast<S>(a)) * static_cast<S>(value))
                              : static_cast<W>(a) * value;
  const auto low = static_cast<T>(product);
  const auto high = static_cast<T>(product >> bits_of<T>());
  if constexpr (sizeof(T) == 1) {
    set_reg16(kEax, static_cast<std::uint16_t>(product));
  } else {
    set_reg_of<T>(kEax, low);
    set_reg_of<T>(kEdx, high);
  }
  const bool wide = is_signed ? high != static_cast<T>(static_cast<S>(low) < 0 ? ~T{0} : T{0}) : high != 0;
  flags_.szp<T>(low, wide ? kCarry | kOverflow : 0);
}

// IMUL with two or three operands: the product truncated to the operand size.
template <typename T>
inline T X86Interpreter::imul(T a, T b) {
  using S = std::make_signed_t<T>;
  const std::int64_t product = static_cast<std::int64_t>(static_cast<S>(a)) * static_cast<S>(b);
  const auto r = static_cast<T>(product);
  const bool wide = product != static_cast<std::int64_t>(static_cast<S>(r));
  flags_.szp<T>(r, wide ? kCarry | kOverflow : 0);
  return r;
}

// DIV and IDIV of AX, DX:AX or EDX:EAX; false (a divide error, nothing changed) for a divisor of
// 0 or a quotient too large for the operand size. The flags stay as they were.
template <typename T>
inline bool X86Interpreter::divide(T divisor, bool is_signed) {
  using S = std::make_signed_t<T>;
  using W = Wide<T>;
  using SW = SignedWide<T>;
  if (divisor == 0) return false;
  const W dividend = sizeof(T) == 1 ? W{reg16(kEax)} : (static_cast<W>(reg_of<T>(kEdx)) << bits_of<T>()) | reg_of<T>(kEax);
  T quotient, remainder;
  if (is_signed) {
    const SW n = sizeof(T) == 1 ? static_cast<std::int16_t>(dividend) : static_cast<SW>(dividend);
    const SW d = static_cast<S>(divisor);
    if (d == -1 && n == std::numeric_limits<SW>::min()) return false;
    const SW q = n / d;
    if (q < std::numeric_limits<S>::min() || q > std::numeric_limits<S>::max()) return false;
    quotient = static_cast<T>(q);
    remainder = static_cast<T>(n % d);
  } else {
    const W q = dividend / divisor;
    if (q > std::numeric_limits<T>::max()) return false;
    quotient = static_cast<T>(q);
    remainder = static_cast<T>(dividend % divisor);
  }
  if constexpr (sizeof(T) == 1) {
    set_reg16(kEax, static_cast<std::uint16_t>((remainder << 8) | quotient));
  } else {
    set_reg_of<T>(kEax, quotient);
    set_reg_of<T>(kEdx, remainder);
  }
  return true;
}

// DAA and DAS: AL as two packed decimal digits after an addition or a subtraction.
inline void X86Interpreter::decimal_adjust(bool subtract) {
  std::uint8_t al = reg_of<std::uint8_t>(kEax);
  const std::uint8_t old_al = al;
  const bool old_cf = flags_.cf();
  bool cf = false, af = false;
  if ((al & 0x0F) > 9 || flags_.af()) {
    cf = old_cf || (subtract ? al < 6 : al > 0xF9);
    al = static_cast<std::uint8_t>(subtract ? al - 6 : al + 6);
    af = true;
  }
  if (old_al > 0x99 || old_cf) {
    al = static_cast<std::uint8_t>(subtract ? al - 0x60 : al + 0x60);
    cf = true;
  } else if (!subtract) {
    cf = false;
  }
  set_reg_of<std::uint8_t>(kEax, al);
  flags_.szp<std::uint8_t>(al, (cf ? kCarry : 0) | (af ? kAuxiliary : 0));
}

// AAA and AAS: AL as one unpacked decimal digit, the carry into or borrow from AH.
inline void X86Interpreter::ascii_adjust(bool subtract) {
  std::uint16_t ax = reg16(kEax);
  const bool adjust = (ax & 0x0F) > 9 || flags_.af();
  if (adjust) {
    ax = static_cast<std::uint16_t>(subtract ? ax - 6 - 0x100 : ax + 0x106);
  }
  set_reg16(kEax, static_cast<std::uint16_t>(ax & 0xFF0F));
  flags_.assign(kCarry | kAuxiliary, adjust ? kCarry | kAuxiliary : 0);
}

}  // namespace quillbox::platform::x86
