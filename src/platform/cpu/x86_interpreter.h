// The x86 interpreter: one real-mode 386 (integer instructions, with the 486's CMPXCHG, XADD and
// BSWAP) that executes the instructions in a Memory one at a time. It knows nothing of the
// machine around it: ports go through X86Ports, and its caller decides between instructions
// what else happens (hardware interrupts, native code, time).
#pragma once

#include <array>
#include <cstdint>

#include "platform/address.h"
#include "platform/cpu/x86_flags.h"
#include "platform/virtual_pc_memory.h"

namespace quillbox::platform::x86 {

// The general registers by their encoding in an instruction.
enum Reg : std::uint8_t { kEax, kEcx, kEdx, kEbx, kEsp, kEbp, kEsi, kEdi };
// The segment registers by their encoding.
enum Seg : std::uint8_t { kEs, kCs, kSs, kDs, kFs, kGs };
constexpr int kSegments = 6;

// The interrupts the processor raises itself.
constexpr std::uint8_t kDivideErrorVector = 0;
constexpr std::uint8_t kSingleStepVector = 1;
constexpr std::uint8_t kBreakpointVector = 3;
constexpr std::uint8_t kOverflowVector = 4;
constexpr std::uint8_t kBoundVector = 5;
constexpr std::uint8_t kInvalidOpcodeVector = 6;
constexpr std::uint8_t kGeneralProtectionVector = 13;

// IN and OUT of the interpreted code, a byte at a time.
class X86Ports {
 public:
  virtual std::uint8_t in(std::uint16_t port) = 0;
  virtual void out(std::uint16_t port, std::uint8_t value) = 0;

 protected:
  ~X86Ports() = default;
};

// What one step left for the caller to do.
enum class StepOutcome : std::uint8_t {
  kRan,
  kHalted,       // a HLT ran; the next instruction is the one after it
  kCoprocessor,  // an x87 instruction, not run: the next instruction is still that one
};

class X86Interpreter {
 public:
  X86Interpreter(Memory& memory, X86Ports& ports) : mem_(memory), ports_(ports) {}

  // Runs the instruction at CS:IP, prefixes and all (a REP string instruction to its end).
  StepOutcome step();
  // Runs instructions while gate.before_instruction(*this) allows the next one, until it does
  // not (kRan) or an instruction leaves something to do (a HLT, an x87 instruction). Defined in
  // x86_execute.h.
  template <typename Gate>
  StepOutcome run(Gate& gate);

  std::uint32_t reg(Reg r) const { return regs_[r]; }
  void set_reg(Reg r, std::uint32_t value) { regs_[r] = value; }
  std::uint16_t reg16(Reg r) const { return static_cast<std::uint16_t>(regs_[r]); }
  void set_reg16(Reg r, std::uint16_t value) { regs_[r] = (regs_[r] & 0xFFFF0000u) | value; }
  std::uint16_t segment(Seg s) const { return selectors_[s]; }
  void set_segment(Seg s, std::uint16_t value) {
    selectors_[s] = value;
    bases_[s] = static_cast<std::uint32_t>(value) << 4;
  }
  std::uint32_t eip() const { return eip_; }
  // The next instruction's address.
  FarPtr next() const { return FarPtr{selectors_[kCs], static_cast<std::uint16_t>(eip_)}; }
  std::uint32_t next_linear() const { return (bases_[kCs] + eip_) & kAddressMask; }
  void jump(FarPtr to) {
    set_segment(kCs, to.segment);
    eip_ = to.offset;
  }
  std::uint32_t eflags() const { return flags_.value(); }
  void set_eflags(std::uint32_t value) { flags_.set((value & kWritableFlags) | kAlwaysOne); }
  bool interrupts_on() const { return flags_.control(kInterrupt); }

  void push16(std::uint16_t value);
  std::uint16_t pop16();
  // Takes interrupt `vector` before the next instruction: FLAGS, CS and IP on the stack, IF and
  // TF clear, CS:IP from the vector table.
  void interrupt(std::uint8_t vector);
  // Set right after MOV SS or POP SS: no interrupt comes before the next instruction, so the
  // instruction after it can load SP.
  bool interrupt_shadow() const { return shadow_; }
  // The opcode of the x87 instruction the last step refused.
  std::uint8_t coprocessor_opcode() const { return coprocessor_opcode_; }

 private:
  struct ModRm {
    std::uint8_t mod, reg, rm;
    std::uint32_t offset;  // the memory operand's offset and address when mod != 3
    std::uint32_t linear;
  };

  // ---- fetching and decoding ----
  [[gnu::always_inline]] std::uint8_t fetch8() {
    const std::uint8_t b = mem_.read8(bases_[kCs] + eip_);
    eip_ = (eip_ + 1) & 0xFFFF;
    return b;
  }
  // A word or dword of the instruction in one read, unless IP wraps inside it.
  [[gnu::always_inline]] std::uint16_t fetch16() {
    if (eip_ > 0xFFFE) {
      const std::uint16_t lo = fetch8();
      return static_cast<std::uint16_t>(lo | (fetch8() << 8));
    }
    const std::uint16_t v = mem_.read16(bases_[kCs] + eip_);
    eip_ = (eip_ + 2) & 0xFFFF;
    return v;
  }
  [[gnu::always_inline]] std::uint32_t fetch32() {
    if (eip_ > 0xFFFC) {
      const std::uint32_t lo = fetch16();
      return lo | (static_cast<std::uint32_t>(fetch16()) << 16);
    }
    const std::uint32_t v = mem_.read32(bases_[kCs] + eip_);
    eip_ = (eip_ + 4) & 0xFFFF;
    return v;
  }
  template <typename T>
  [[gnu::always_inline]] T fetch() {
    if constexpr (sizeof(T) == 1) return fetch8();
    else if constexpr (sizeof(T) == 2) return fetch16();
    else return fetch32();
  }
  [[gnu::always_inline]] ModRm modrm();
  [[gnu::always_inline]] std::uint32_t address16(std::uint8_t mod, std::uint8_t rm, Seg& segment);
  [[gnu::always_inline]] std::uint32_t address32(std::uint8_t mod, std::uint8_t rm, Seg& segment);
  // The base of the data segment: the override prefix's, or `default_segment`.
  std::uint32_t data_base(Seg default_segment) const {
    return bases_[override_ >= 0 ? override_ : default_segment];
  }

  // ---- operands ----
  template <typename T>
  [[gnu::always_inline]] T reg_of(std::uint8_t r) const {
    if constexpr (sizeof(T) == 1) return static_cast<T>(r < 4 ? regs_[r] : regs_[r - 4] >> 8);
    else return static_cast<T>(regs_[r]);
  }
  template <typename T>
  [[gnu::always_inline]] void set_reg_of(std::uint8_t r, T value) {
    if constexpr (sizeof(T) == 1) {
      if (r < 4) regs_[r] = (regs_[r] & ~0xFFu) | value;
      else regs_[r - 4] = (regs_[r - 4] & ~0xFF00u) | (static_cast<std::uint32_t>(value) << 8);
    } else if constexpr (sizeof(T) == 2) {
      regs_[r] = (regs_[r] & 0xFFFF0000u) | value;
    } else {
      regs_[r] = value;
    }
  }
  template <typename T>
  [[gnu::always_inline]] T load(std::uint32_t linear) const {
    if constexpr (sizeof(T) == 1) return mem_.read8(linear);
    else if constexpr (sizeof(T) == 2) return mem_.read16(linear);
    else return mem_.read32(linear);
  }
  template <typename T>
  [[gnu::always_inline]] void store(std::uint32_t linear, T value) {
    if constexpr (sizeof(T) == 1) mem_.write8(linear, value);
    else if constexpr (sizeof(T) == 2) mem_.write16(linear, value);
    else mem_.write32(linear, value);
  }
  template <typename T>
  [[gnu::always_inline]] T get(const ModRm& m) const { return m.mod == 3 ? reg_of<T>(m.rm) : load<T>(m.linear); }
  template <typename T>
  [[gnu::always_inline]] void put(const ModRm& m, T value) {
    if (m.mod == 3) set_reg_of<T>(m.rm, value);
    else store<T>(m.linear, value);
  }

  // ---- the stack (SP: a real-mode stack segment has 16-bit offsets) ----
  template <typename T>
  [[gnu::always_inline]] void push(T value) {
    const auto sp = static_cast<std::uint16_t>(regs_[kEsp] - sizeof(T));
    store<T>(bases_[kSs] + sp, value);
    set_reg16(kEsp, sp);
  }
  template <typename T>
  [[gnu::always_inline]] T pop() {
    const auto sp = static_cast<std::uint16_t>(regs_[kEsp]);
    const T value = load<T>(bases_[kSs] + sp);
    set_reg16(kEsp, static_cast<std::uint16_t>(sp + sizeof(T)));
    return value;
  }

  // ---- instruction families ----
  // T: the operand size of the instruction's word operands (std::uint16_t, or std::uint32_t
  // after an operand-size prefix).
  template <typename T> StepOutcome execute(std::uint8_t opcode);
  StepOutcome step_inline();
  template <typename T> StepOutcome execute_0f();
  template <typename T> T alu(unsigned op, T a, T b);
  template <typename T, unsigned kOp, unsigned kForm> void alu_form();
  void jump_short_if(bool condition);
  void take_prefix(std::uint8_t prefix);
  template <typename T> void group1(std::uint8_t opcode);
  template <typename T> T shift(unsigned op, T value, unsigned count);
  template <typename T> void group2(const ModRm& m, unsigned count);
  template <typename T> void group3(const ModRm& m);
  template <typename T> void multiply(T value, bool is_signed);
  template <typename T> bool divide(T divisor, bool is_signed);
  template <typename T> T imul(T a, T b);
  template <typename T> T double_shift(T dest, T source, unsigned count, bool left);
  template <typename T> void bit_test(const ModRm& m, std::uint32_t bit, unsigned op, bool from_register);
  template <typename T> void bit_scan(const ModRm& m, bool reverse);
  template <typename T> void string_op(std::uint8_t opcode);
  template <typename T> void string_step(std::uint8_t kind, std::uint32_t step);
  template <typename T>
  T port_in(std::uint16_t port) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < sizeof(T); ++i) v |= static_cast<std::uint32_t>(ports_.in(static_cast<std::uint16_t>(port + i))) << (8 * i);
    return static_cast<T>(v);
  }
  template <typename T>
  void port_out(std::uint16_t port, T value) {
    for (unsigned i = 0; i < sizeof(T); ++i) ports_.out(static_cast<std::uint16_t>(port + i), static_cast<std::uint8_t>(value >> (8 * i)));
  }
  void jump_near(std::uint32_t target) { eip_ = target & 0xFFFF; }
  template <typename T> void far_return(std::uint16_t release, bool from_interrupt);
  template <typename T> void far_call(FarPtr to);
  template <typename T> bool load_far_pointer(Seg s);
  template <typename T> void enter();
  template <typename T> void group5();
  template <typename T> void loop(std::uint8_t opcode);
  void decimal_adjust(bool subtract);
  void ascii_adjust(bool subtract);
  // MOV Sreg, POP Sreg: false for a register that is not there or may not be loaded so (CS).
  bool load_segment(std::uint8_t s, std::uint16_t value);
  // An exception of the instruction that started at start_: the interrupt with the return
  // address at that instruction.
  void fault(std::uint8_t vector);

  Memory& mem_;
  X86Ports& ports_;
  std::array<std::uint32_t, 8> regs_{};
  std::array<std::uint16_t, kSegments> selectors_{};
  std::array<std::uint32_t, kSegments> bases_{};
  std::uint32_t eip_ = 0;
  Flags flags_;
  bool shadow_ = false;
  bool interrupted_ = false;  // the instruction took an interrupt of its own (INT n, a fault)
  std::uint8_t coprocessor_opcode_ = 0;

  // The prefixes of the instruction being run and where it started.
  int override_ = -1;  // a Seg, or -1
  bool operand32_ = false, address32_ = false;
  std::uint8_t repeat_ = 0;  // F2h, F3h or 0
  std::uint32_t start_ = 0;
};

// Decoding is inline: it runs for nearly every instruction.
inline X86Interpreter::ModRm X86Interpreter::modrm() {
  const std::uint8_t b = fetch8();
  ModRm m{static_cast<std::uint8_t>(b >> 6), static_cast<std::uint8_t>((b >> 3) & 7), static_cast<std::uint8_t>(b & 7), 0, 0};
  if (m.mod != 3) {
    Seg segment = kDs;
    m.offset = address32_ ? address32(m.mod, m.rm, segment) : address16(m.mod, m.rm, segment);
    m.linear = data_base(segment) + m.offset;
  }
  return m;
}

inline std::uint32_t X86Interpreter::address16(std::uint8_t mod, std::uint8_t rm, Seg& segment) {
  std::uint32_t offset = 0;
  switch (rm) {
    case 0: offset = regs_[kEbx] + regs_[kEsi]; break;
    case 1: offset = regs_[kEbx] + regs_[kEdi]; break;
    case 2: offset = regs_[kEbp] + regs_[kEsi], segment = kSs; break;
    case 3: offset = regs_[kEbp] + regs_[kEdi], segment = kSs; break;
    case 4: offset = regs_[kEsi]; break;
    case 5: offset = regs_[kEdi]; break;
    case 6:
      if (mod == 0) return fetch16();
      offset = regs_[kEbp], segment = kSs;
      break;
    default: offset = regs_[kEbx]; break;
  }
  if (mod == 1) offset += static_cast<std::uint32_t>(static_cast<std::int8_t>(fetch8()));
  else if (mod == 2) offset += fetch16();
  return offset & 0xFFFF;
}

inline std::uint32_t X86Interpreter::address32(std::uint8_t mod, std::uint8_t rm, Seg& segment) {
  std::uint32_t offset = 0;
  if (rm == 4) {
    const std::uint8_t sib = fetch8();
    const unsigned scale = sib >> 6, index = (sib >> 3) & 7, base = sib & 7;
    if (index != kEsp) offset = regs_[index] << scale;
    if (base == kEbp && mod == 0) {
      offset += fetch32();
    } else {
      offset += regs_[base];
      if (base == kEsp || base == kEbp) segment = kSs;
    }
  } else if (rm == 5 && mod == 0) {
    return fetch32();
  } else {
    offset = regs_[rm];
    if (rm == kEbp) segment = kSs;
  }
  if (mod == 1) offset += static_cast<std::uint32_t>(static_cast<std::int8_t>(fetch8()));
  else if (mod == 2) offset += fetch32();
  return offset;
}

}  // namespace quillbox::platform::x86
