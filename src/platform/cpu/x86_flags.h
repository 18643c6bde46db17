// EFLAGS of the x86 interpreter. The arithmetic flags of the last ADD, SUB, logic, INC or DEC
// are kept as that operation's operands and result and worked out only when something reads
// them: most results are overwritten before any Jcc, PUSHF or ADC looks at them.
#pragma once

#include <array>
#include <cstdint>

namespace quillbox::platform::x86 {

constexpr std::uint32_t kCarry = 0x0001;
constexpr std::uint32_t kParity = 0x0004;
constexpr std::uint32_t kAuxiliary = 0x0010;
constexpr std::uint32_t kZero = 0x0040;
constexpr std::uint32_t kSign = 0x0080;
constexpr std::uint32_t kTrap = 0x0100;
constexpr std::uint32_t kInterrupt = 0x0200;
constexpr std::uint32_t kDirection = 0x0400;
constexpr std::uint32_t kOverflow = 0x0800;
constexpr std::uint32_t kArithmeticFlags = kCarry | kParity | kAuxiliary | kZero | kSign | kOverflow;
constexpr std::uint32_t kAlwaysOne = 0x0002;
// What POPF, POPFD and IRET may change in real mode on a 386: the arithmetic and control flags,
// IOPL and NT; bit 15, VM, RF and the 486's AC stay clear.
constexpr std::uint32_t kWritableFlags = 0x7FD5;

// The operation whose result the arithmetic flags describe while they are not worked out.
enum class FlagOp : std::uint8_t {
  kNone,   // every flag is in the bits
  kAdd,    // a + b
  kAdc,    // a + b + 1 (an ADC with CF clear is kept as kAdd)
  kSub,    // a - b
  kSbb,    // a - b - 1 (an SBB with CF clear is kept as kSub)
  kLogic,  // CF, OF clear; AF clear (undefined)
  kInc,    // a + 1, CF kept in the bits
  kDec,    // a - 1, CF kept in the bits
};

// The even-parity flag of each byte value.
constexpr std::array<std::uint8_t, 256> kParityOf = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned v = 0; v < 256; ++v) {
    unsigned ones = 0;
    for (unsigned b = v; b != 0; b >>= 1) ones += b & 1;
    table[v] = (ones % 2 == 0) ? 1 : 0;
  }
  return table;
}();

template <typename T>
constexpr std::uint32_t sign_bit() {
  return std::uint32_t{1} << (8 * sizeof(T) - 1);
}

class Flags {
 public:
  std::uint32_t value() const { return op_ == FlagOp::kNone ? bits_ : (bits_ & ~kArithmeticFlags) | arithmetic(); }
  void set(std::uint32_t value) {
    bits_ = value;
    op_ = FlagOp::kNone;
  }
  // Sets the bits under `mask` to those of `value`, the others as they are.
  void assign(std::uint32_t mask, std::uint32_t value) { set((this->value() & ~mask) | (value & mask)); }
  // A control flag (TF, IF, DF, IOPL, NT): never kept lazily.
  [[gnu::always_inline]] bool control(std::uint32_t bit) const { return (bits_ & bit) != 0; }

  template <typename T>
  [[gnu::always_inline]] void result(FlagOp op, T a, T b, T res) {
    op_ = op;
    a_ = a;
    b_ = b;
    res_ = res;
    sign_ = sign_bit<T>();
  }
  // INC and DEC leave CF as it was.
  template <typename T>
  [[gnu::always_inline]] void step_result(FlagOp op, T a, T res) {
    bits_ = (bits_ & ~kCarry) | (cf() ? kCarry : 0);
    result<T>(op, a, T{1}, res);
  }
  // Sets SF, ZF and PF by `res`, the other arithmetic flags as given.
  template <typename T>
  void szp(T res, std::uint32_t others) {
    std::uint32_t f = others;
    if (res == 0) f |= kZero;
    if ((res & sign_bit<T>()) != 0) f |= kSign;
    if (kParityOf[res & 0xFF] != 0) f |= kParity;
    set((bits_ & ~kArithmeticFlags) | f);
  }

  [[gnu::always_inline]] bool cf() const {
    switch (op_) {
      case FlagOp::kAdd: return res_ < a_;
      case FlagOp::kAdc: return res_ <= a_;
      case FlagOp::kSub: return a_ < b_;
      case FlagOp::kSbb: return a_ <= b_;
      case FlagOp::kLogic: return false;
      default: return (bits_ & kCarry) != 0;
    }
  }
  [[gnu::always_inline]] bool zf() const { return op_ == FlagOp::kNone ? (bits_ & kZero) != 0 : res_ == 0; }
  [[gnu::always_inline]] bool sf() const { return op_ == FlagOp::kNone ? (bits_ & kSign) != 0 : (res_ & sign_) != 0; }
  [[gnu::always_inline]] bool pf() const { return op_ == FlagOp::kNone ? (bits_ & kParity) != 0 : kParityOf[res_ & 0xFF] != 0; }
  [[gnu::always_inline]] bool af() const {
    switch (op_) {
      case FlagOp::kNone: return (bits_ & kAuxiliary) != 0;
      case FlagOp::kLogic: return false;
      default: return ((a_ ^ b_ ^ res_) & 0x10) != 0;
    }
  }
  [[gnu::always_inline]] bool of() const {
    switch (op_) {
      case FlagOp::kAdd: case FlagOp::kAdc: case FlagOp::kInc: return ((a_ ^ res_) & (b_ ^ res_) & sign_) != 0;
      case FlagOp::kSub: case FlagOp::kSbb: case FlagOp::kDec: return ((a_ ^ b_) & (a_ ^ res_) & sign_) != 0;
      case FlagOp::kLogic: return false;
      default: return (bits_ & kOverflow) != 0;
    }
  }

  // Condition `cc` of Jcc, SETcc (the low four bits of their opcodes). A compare, the most
  // frequent test, is answered from its operands.
  [[gnu::always_inline]] bool condition(unsigned cc) const {
    if (op_ == FlagOp::kSub) {
      switch (cc >> 1) {
        case 1: return (a_ < b_) != (cc & 1);
        case 2: return (a_ == b_) != (cc & 1);
        case 3: return (a_ <= b_) != (cc & 1);
        case 6: return ((a_ ^ sign_) < (b_ ^ sign_)) != (cc & 1);
        case 7: return ((a_ ^ sign_) <= (b_ ^ sign_)) != (cc & 1);
        default: break;
      }
    }
    bool holds = false;
    switch (cc >> 1) {
      case 0: holds = of(); break;
      case 1: holds = cf(); break;
      case 2: holds = zf(); break;
      case 3: holds = cf() || zf(); break;
      case 4: holds = sf(); break;
      case 5: holds = pf(); break;
      case 6: holds = sf() != of(); break;
      default: holds = zf() || sf() != of(); break;
    }
    return holds != ((cc & 1) != 0);
  }

 private:
  std::uint32_t arithmetic() const {
    return (cf() ? kCarry : 0) | (pf() ? kParity : 0) | (af() ? kAuxiliary : 0) | (zf() ? kZero : 0) |
           (sf() ? kSign : 0) | (of() ? kOverflow : 0);
  }

  std::uint32_t bits_ = kAlwaysOne;
  FlagOp op_ = FlagOp::kNone;
  std::uint32_t a_ = 0, b_ = 0, res_ = 0, sign_ = 0x80;
};

}  // namespace quillbox::platform::x86
