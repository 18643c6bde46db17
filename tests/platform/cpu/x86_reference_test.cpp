// The x86 interpreter against a reference core (libx86emu): seeded random instructions of each
// family run on both from the same registers, flags and memory, and everything they leave must
// agree: the general and segment registers, IP, the flags the 386 defines for that instruction
// and a window of memory that holds the data, the stack and the interrupt frames. Where the
// reference departs from Intel's description of the 386, the case is left out or masked below,
// with the reason.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cpu/x86_interpreter.h"

// The reference's header names its integer types with macros; they stay inside this file.
#include <x86emu.h>
#undef u8
#undef u16
#undef u32
#undef u64
#undef s8
#undef s16
#undef s32
#undef s64

namespace quillbox::platform::x86 {
namespace {

constexpr std::uint16_t kCodeSegment = 0x1000, kCodeOffset = 0x0100;
constexpr std::uint16_t kDataSegment = 0x2000;  // DS, ES, SS, FS and GS
constexpr std::uint32_t kWindowBytes = 0x800;  // what the cases may touch in the data segment
constexpr std::uint16_t kStackTop = 0x0600;
// Every exception vector leads to a HLT of its own at F000:vector.
constexpr std::uint16_t kHandlerSegment = 0xF000;
constexpr int kHandlers = 8;
constexpr std::uint8_t kHlt = 0xF4;
constexpr int kCasesPerFamily = 4000;

constexpr std::uint32_t kAllArithmetic = kArithmeticFlags;
constexpr std::uint32_t kCompared = kArithmeticFlags | kDirection;  // with the masks below

struct Case {
  std::vector<std::uint8_t> code;  // a HLT follows
  std::array<std::uint32_t, 8> regs{};
  std::uint32_t flags = kAlwaysOne;
  std::vector<std::uint8_t> window;  // the data segment's first kWindowBytes
  std::uint32_t defined = kAllArithmetic;  // the arithmetic flags the 386 defines here
};

struct Outcome {
  std::array<std::uint32_t, 8> regs{};
  std::array<std::uint16_t, kSegments> segments{};
  std::uint16_t ip = 0;
  std::uint32_t flags = 0;
  std::vector<std::uint8_t> window;
};

class NoPorts final : public X86Ports {
 public:
  std::uint8_t in(std::uint16_t) override { return 0xFF; }
  void out(std::uint16_t, std::uint8_t) override {}
};

std::uint32_t data_linear(std::uint32_t offset) { return (static_cast<std::uint32_t>(kDataSegment) << 4) + offset; }
std::uint32_t code_linear(std::uint32_t offset) { return (static_cast<std::uint32_t>(kCodeSegment) << 4) + offset; }

// Both cores, kept over the cases of a family: only what a case sets is laid anew.
class Cores {
 public:
  Cores() : memory_(std::make_unique<Memory>()), ours_(*memory_, ports_), reference_(x86emu_new(X86EMU_PERM_RWX, X86EMU_PERM_RW)) {
    for (int v = 0; v < kHandlers; ++v) {
      const FarPtr handler{kHandlerSegment, static_cast<std::uint16_t>(v)};
      poke(handler.linear(), kHlt);
      for (int i = 0; i < 4; ++i) poke(4 * v + i, static_cast<std::uint8_t>(handler.as_dword() >> (8 * i)));
    }
  }
  ~Cores() { x86emu_done(reference_); }
  Cores(const Cores&) = delete;
  Cores& operator=(const Cores&) = delete;

  void lay(const Case& c) {
    for (std::size_t i = 0; i < c.code.size(); ++i) poke(code_linear(kCodeOffset + i), c.code[i]);
    poke(code_linear(kCodeOffset + c.code.size()), kHlt);
    for (std::uint32_t i = 0; i < kWindowBytes; ++i) poke(data_linear(i), c.window[i]);
  }

  Outcome run_ours(const Case& c) {
    for (int r = 0; r < 8; ++r) ours_.set_reg(static_cast<Reg>(r), c.regs[r]);
    for (const Seg s : {kEs, kSs, kDs, kFs, kGs}) ours_.set_segment(s, kDataSegment);
    ours_.jump(FarPtr{kCodeSegment, kCodeOffset});
    ours_.set_eflags(c.flags);
    for (int steps = 0; steps < 64 && ours_.step() != StepOutcome::kHalted;) ++steps;
    Outcome o;
    for (int r = 0; r < 8; ++r) o.regs[r] = ours_.reg(static_cast<Reg>(r));
    for (int s = 0; s < kSegments; ++s) o.segments[s] = ours_.segment(static_cast<Seg>(s));
    o.ip = static_cast<std::uint16_t>(ours_.eip());
    o.flags = ours_.eflags();
    o.window.resize(kWindowBytes);
    for (std::uint32_t i = 0; i < kWindowBytes; ++i) o.window[i] = memory_->read8(data_linear(i));
    return o;
  }

  Outcome run_reference(const Case& c) {
    auto& x = reference_->x86;
    x.R_EAX = c.regs[kEax], x.R_ECX = c.regs[kEcx], x.R_EDX = c.regs[kEdx], x.R_EBX = c.regs[kEbx];
    x.R_ESP = c.regs[kEsp], x.R_EBP = c.regs[kEbp], x.R_ESI = c.regs[kEsi], x.R_EDI = c.regs[kEdi];
    for (const int s : {R_ES_INDEX, R_SS_INDEX, R_DS_INDEX, R_FS_INDEX, R_GS_INDEX})
      x86emu_set_seg_register(reference_, x.seg + s, kDataSegment);
    x86emu_set_seg_register(reference_, x.seg + R_CS_INDEX, kCodeSegment);
    x.R_EIP = kCodeOffset;
    x.R_EFLG = c.flags;
    x.mode = 0;
    x86emu_run(reference_, 0);  // to the HLT
    Outcome o;
    o.regs = {x.R_EAX, x.R_ECX, x.R_EDX, x.R_EBX, x.R_ESP, x.R_EBP, x.R_ESI, x.R_EDI};
    o.segments = {x.R_ES, x.R_CS, x.R_SS, x.R_DS, x.R_FS, x.R_GS};
    o.ip = static_cast<std::uint16_t>(x.R_EIP);
    o.flags = x.R_EFLG;
    o.window.resize(kWindowBytes);
    for (std::uint32_t i = 0; i < kWindowBytes; ++i) o.window[i] = static_cast<std::uint8_t>(x86emu_read_byte_noperm(reference_, data_linear(i)));
    return o;
  }

 private:
  void poke(std::uint32_t linear, std::uint8_t v) {
    memory_->raw()[linear] = v;
    x86emu_write_byte_noperm(reference_, linear, v);
  }

  std::unique_ptr<Memory> memory_;
  NoPorts ports_;
  X86Interpreter ours_;
  x86emu_t* reference_;
};

// ---- the generators ----

class Gen {
 public:
  explicit Gen(std::uint32_t seed) : rng_(seed) {}
  std::uint32_t below(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_); }
  bool coin() { return below(2) == 0; }
  std::uint8_t byte() { return static_cast<std::uint8_t>(below(256)); }
  // A register or operand value: often one at an edge of 8, 16 or 32 bits.
  std::uint32_t value() {
    static constexpr std::uint32_t kEdges[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
                                               0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x80008080, 0x7F7F7F7F};
    switch (below(4)) {
      case 0: return kEdges[below(std::size(kEdges))];
      case 1: return below(0x100);
      default: return static_cast<std::uint32_t>(rng_());
    }
  }
  // A case with random registers (SP on the window's stack), flags and memory.
  Case base() {
    Case c;
    for (auto& r : c.regs) r = value();
    c.regs[kEsp] = kStackTop;
    c.flags = (static_cast<std::uint32_t>(rng_()) & kArithmeticFlags) | kAlwaysOne;
    c.window.resize(kWindowBytes);
    for (auto& b : c.window) b = byte();
    return c;
  }
  // Address registers small enough that every 16- or 32-bit address stays in the window.
  void small_addresses(Case& c) {
    for (const Reg r : {kEbx, kEbp, kEsi, kEdi}) c.regs[r] = below(0x40);
  }
  void all_small(Case& c) {
    for (int r = 0; r < 8; ++r)
      if (r != kEsp) c.regs[r] = below(0x40);
  }
  void operand_size(Case& c) {
    if (coin()) c.code.push_back(0x66);
  }
  std::uint8_t register_modrm(std::uint8_t reg) { return static_cast<std::uint8_t>(0xC0 | (reg << 3) | below(8)); }
  // A memory operand with 16-bit addresses and its displacement.
  void memory16(Case& c, std::uint8_t reg) {
    const std::uint8_t mod = static_cast<std::uint8_t>(below(3)), rm = static_cast<std::uint8_t>(below(8));
    c.code.push_back(static_cast<std::uint8_t>((mod << 6) | (reg << 3) | rm));
    if (mod == 1) c.code.push_back(static_cast<std::uint8_t>(below(0x80)));
    if (mod == 2 || (mod == 0 && rm == 6)) append16(c, static_cast<std::uint16_t>(below(0x200)));
  }
  // A memory operand with 32-bit addresses (after a 67h prefix): SIB bytes with every scale.
  void memory32(Case& c, std::uint8_t reg) {
    const std::uint8_t mod = static_cast<std::uint8_t>(below(3)), rm = static_cast<std::uint8_t>(below(8));
    c.code.push_back(static_cast<std::uint8_t>((mod << 6) | (reg << 3) | rm));
    bool disp32 = mod == 2 || (mod == 0 && rm == 5);
    if (rm == 4) {
      const std::uint8_t sib = byte();
      c.code.push_back(sib);
      if ((sib & 7) == 5 && mod == 0) disp32 = true;
    }
    if (mod == 1) c.code.push_back(static_cast<std::uint8_t>(below(0x80)));
    if (disp32) append32(c, below(0x200));
  }
  void memory(Case& c, std::uint8_t reg, bool wide_addresses) {
    if (wide_addresses) memory32(c, reg);
    else memory16(c, reg);
  }
  static void append16(Case& c, std::uint16_t v) {
    c.code.push_back(static_cast<std::uint8_t>(v));
    c.code.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  static void append32(Case& c, std::uint32_t v) {
    append16(c, static_cast<std::uint16_t>(v));
    append16(c, static_cast<std::uint16_t>(v >> 16));
  }
  void immediate(Case& c, bool wide) {
    const std::uint32_t v = value();
    if (wide) append32(c, v);
    else append16(c, static_cast<std::uint16_t>(v));
  }
  // A shift count: 0, 1, the widths and beyond, or any byte.
  std::uint8_t count() {
    static constexpr std::uint8_t kCounts[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33};
    return coin() ? kCounts[below(std::size(kCounts))] : byte();
  }

 private:
  std::mt19937 rng_;
};

bool has_operand_prefix(const Case& c) { return !c.code.empty() && c.code[0] == 0x66; }

// ADD OR ADC SBB AND SUB XOR CMP in every form, on registers; AF is undefined after the logic ones.
Case alu_registers(Gen& g) {
  Case c = g.base();
  const std::uint8_t family = static_cast<std::uint8_t>(g.below(8));
  const std::uint8_t form = static_cast<std::uint8_t>(g.below(6));
  if ((form & 1) != 0) g.operand_size(c);
  c.code.push_back(static_cast<std::uint8_t>(family * 8 + form));
  if (form < 4) c.code.push_back(g.register_modrm(static_cast<std::uint8_t>(g.below(8))));
  else if (form == 4) c.code.push_back(static_cast<std::uint8_t>(g.value()));
  else g.immediate(c, has_operand_prefix(c));
  if (family == 1 || family == 4 || family == 6) c.defined &= ~kAuxiliary;
  return c;
}

// The immediate group (80h, 81h, 83h) and TEST, on registers.
Case alu_immediates(Gen& g) {
  Case c = g.base();
  const std::uint8_t opcodes[] = {0x80, 0x81, 0x83, 0xF6, 0xF7, 0xA8, 0xA9, 0x84, 0x85};
  const std::uint8_t op = opcodes[g.below(std::size(opcodes))];
  if ((op & 1) != 0) g.operand_size(c);
  const bool wide = has_operand_prefix(c);
  c.code.push_back(op);
  const std::uint8_t reg = op >= 0xF6 && op <= 0xF7 ? 0 : static_cast<std::uint8_t>(g.below(8));
  if (op != 0xA8 && op != 0xA9) c.code.push_back(g.register_modrm(reg));
  if (op == 0x80 || op == 0x83 || op == 0xF6 || op == 0xA8) c.code.push_back(static_cast<std::uint8_t>(g.value()));
  else if (op != 0x84 && op != 0x85) g.immediate(c, wide);
  if (op >= 0x84 || reg == 1 || reg == 4 || reg == 6) c.defined &= ~kAuxiliary;
  return c;
}

// INC DEC (both encodings), NEG, NOT.
Case inc_dec_neg_not(Gen& g) {
  Case c = g.base();
  g.operand_size(c);
  switch (g.below(4)) {
    case 0: c.code.push_back(static_cast<std::uint8_t>(0x40 + g.below(16))); break;
    case 1:
      c.code.push_back(static_cast<std::uint8_t>(0xFE + g.below(2)));
      c.code.push_back(g.register_modrm(static_cast<std::uint8_t>(g.below(2))));
      break;
    default:
      c.code.push_back(static_cast<std::uint8_t>(0xF6 + g.below(2)));
      c.code.push_back(g.register_modrm(static_cast<std::uint8_t>(2 + g.below(2))));
      break;
  }
  return c;
}

// ROL ROR RCL RCR SHL SHR SAL SAR by 1, by CL and by an immediate. OF is defined for a count of 1
// only, AF never; CF of a shift by the operand's width or more is undefined.
Case shifts(Gen& g) {
  Case c = g.base();
  const std::uint8_t form = static_cast<std::uint8_t>(g.below(6));  // C0 C1 D0 D1 D2 D3
  const std::uint8_t op = form < 2 ? static_cast<std::uint8_t>(0xC0 + form) : static_cast<std::uint8_t>(0xD0 + form - 2);
  if ((op & 1) != 0) g.operand_size(c);
  const unsigned width = (op & 1) == 0 ? 8 : has_operand_prefix(c) ? 32 : 16;
  c.code.push_back(op);
  const std::uint8_t kind = static_cast<std::uint8_t>(g.below(8));
  const std::uint8_t modrm = static_cast<std::uint8_t>(0xC0 | (kind << 3) | g.below(8));
  c.code.push_back(modrm);
  std::uint8_t count = 1;
  if (op == 0xC0 || op == 0xC1) {
    count = g.count();
    c.code.push_back(count);
  } else if (op >= 0xD2) {
    count = g.count();
    c.regs[kEcx] = (c.regs[kEcx] & ~0xFFu) | count;
    if ((modrm & 7) == kEcx) count = static_cast<std::uint8_t>(c.regs[kEcx]);  // shifting CL by itself
  }
  const unsigned n = count & 0x1F;
  if (n != 1) c.defined &= ~kOverflow;
  if (kind >= 4) c.defined &= ~kAuxiliary;
  if (kind >= 4 && n >= width) c.defined &= ~kCarry;
  // Where the reference departs from the 386: it shifts by the count as it is, where the 386
  // takes it modulo 32; it rotates 8- and 16-bit operands through CF by counts above the width
  // without taking them modulo width + 1; it shifts them by counts of the width or more modulo
  // the width (SAR AL by 9 as by 1), where the 386 shifts every bit out (and sets PF for a
  // result of 0); and its SAR by 1 keeps OF, which the 386 clears. Those counts are left out,
  // and OF of SAR is not compared.
  const bool reference_rotates_wrong = (kind == 2 || kind == 3) && width < 32 && n > width;
  const bool reference_shifts_wrong = kind >= 4 && width < 32 && n >= width;
  if (count >= 32 || reference_rotates_wrong || reference_shifts_wrong) c.code.clear();
  if (kind == 7) c.defined &= ~kOverflow;
  return c;
}

// MUL IMUL DIV IDIV with one operand (divide errors included), IMUL with two and three.
Case multiply_divide(Gen& g) {
  Case c = g.base();
  g.operand_size(c);
  const bool wide = has_operand_prefix(c);
  switch (g.below(3)) {
    case 0: {
      const std::uint8_t op = static_cast<std::uint8_t>(0xF6 + g.below(2));
      if (op == 0xF6 && wide) c.code.clear();
      c.code.push_back(op);
      const std::uint8_t kind = static_cast<std::uint8_t>(4 + g.below(4));
      std::uint8_t source = static_cast<std::uint8_t>(g.below(8));
      if (kind >= 6 && source == kEsp) source = kEbx;  // a divisor of SP: a fault would push over it
      c.code.push_back(static_cast<std::uint8_t>(0xC0 | (kind << 3) | source));
      if (kind >= 6) {
        if (g.coin()) c.regs[kEdx] = g.coin() ? 0 : 0xFFFFFFFF;  // quotients that fit
        c.defined = 0;
        // The reference divides the most negative dividend by -1 with the host's own division,
        // which traps (the 386 raises a divide error, as ours does): left out.
        const bool by_minus_one = (c.regs[source] & (wide ? 0xFFFFFFFFu : 0xFFFFu)) == (wide ? 0xFFFFFFFFu : 0xFFFFu);
        const bool most_negative = wide ? c.regs[kEdx] == 0x80000000 && c.regs[kEax] == 0
                                        : (c.regs[kEdx] & 0xFFFF) == 0x8000 && (c.regs[kEax] & 0xFFFF) == 0;
        if (kind == 7 && op == 0xF7 && by_minus_one && most_negative) c.code.clear();
      } else {
        c.defined = kCarry | kOverflow;
      }
      break;
    }
    case 1:
      c.code.push_back(0x0F);
      c.code.push_back(0xAF);
      c.code.push_back(g.register_modrm(static_cast<std::uint8_t>(g.below(8))));
      c.defined = kCarry | kOverflow;
      break;
    default: {
      const bool byte = g.coin();
      c.code.push_back(byte ? 0x6B : 0x69);
      c.code.push_back(g.register_modrm(static_cast<std::uint8_t>(g.below(8))));
      if (byte) c.code.push_back(static_cast<std::uint8_t>(g.value()));
      else g.immediate(c, wide);
      c.defined = kCarry | kOverflow;
      break;
    }
  }
  return c;
}

// DAA DAS AAA AAS AAM AAD, AAM by 0 (a divide error) included.
Case decimal(Gen& g) {
  Case c = g.base();
  const std::uint8_t ops[] = {0x27, 0x2F, 0x37, 0x3F, 0xD4, 0xD5};
  const std::uint8_t op = ops[g.below(std::size(ops))];
  c.code.push_back(op);
  if (op >= 0xD4) {
    static constexpr std::uint8_t kBases[] = {10, 0, 16, 7, 0xFF};
    c.code.push_back(g.coin() ? kBases[g.below(std::size(kBases))] : g.byte());
    // The reference's AAM divides by 0 with the host's own division, which traps (the 386 raises
    // a divide error): left out here, checked on its own below.
    if (op == 0xD4 && c.code.back() == 0) c.code.clear();
    // The reference sets SF and ZF of AAM by AX, the 386 by AL: only PF is compared.
    c.defined = op == 0xD4 ? kParity : kSign | kZero | kParity;
  } else if (op <= 0x2F) {
    c.defined = kCarry | kAuxiliary | kSign | kZero | kParity;
    // The reference's DAS adjusts the high digit when AL after the low digit's adjustment is
    // above 9Fh (the first 386 manual's description); the 386 does it when AL was above 99h
    // before: cases where the two differ are left out.
    const std::uint8_t al = static_cast<std::uint8_t>(c.regs[kEax]);
    const bool low_adjust = (al & 0x0F) > 9 || (c.flags & kAuxiliary) != 0;
    const auto adjusted = static_cast<std::uint8_t>(low_adjust ? al - 6 : al);
    if (op == 0x2F && (c.flags & kCarry) == 0 && (al > 0x99) != (adjusted > 0x9F)) c.code.clear();
  } else {
    c.defined = kCarry | kAuxiliary;
  }
  return c;
}

// MOVS CMPS STOS LODS SCAS, alone or with REP, REPE, REPNE, forward and backward, with 16- and
// 32-bit offsets and a segment override on the source.
Case strings(Gen& g) {
  Case c = g.base();
  g.all_small(c);
  c.regs[kEsi] = 0x100 + g.below(0x300);  // no offset wraps, backward or forward
  c.regs[kEdi] = 0x100 + g.below(0x300);
  c.regs[kEcx] = g.below(3) == 0 ? 0 : g.below(40);
  if (g.coin()) c.flags |= kDirection;
  // The reference takes a REP prefix after another prefix, or with an operand- or address-size
  // prefix at all, for an invalid instruction: REP comes first here, and the 32-bit forms are
  // compared without it (and checked with it on their own below).
  static constexpr std::uint8_t kRepeats[] = {0, 0xF2, 0xF3};
  const std::uint8_t repeat = kRepeats[g.below(3)];
  if (repeat != 0) {
    c.code.push_back(repeat);
  } else {
    if (g.coin()) c.code.push_back(0x66);
    if (g.coin()) c.code.push_back(0x67);
  }
  if (g.coin()) c.code.push_back(0x26 + 8 * static_cast<std::uint8_t>(g.below(4)));
  static constexpr std::uint8_t kOps[] = {0xA4, 0xA5, 0xA6, 0xA7, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
  const std::uint8_t op = kOps[g.below(std::size(kOps))];
  // The reference takes REPNE before MOVS, STOS or LODS for an invalid instruction; the 386
  // repeats them as with REP.
  if (repeat == 0xF2 && op != 0xA6 && op != 0xA7 && op != 0xAE && op != 0xAF) c.code.front() = 0xF3;
  // And it takes REP LODS for an invalid instruction.
  if (repeat != 0 && (op == 0xAC || op == 0xAD)) c.code.erase(c.code.begin());
  c.code.push_back(op);
  // Equal bytes now and then, so REPE runs on.
  if (g.coin())
    for (std::uint32_t i = 0x400; i < 0x500; ++i) c.window[i] = c.window[i - 0x100];
  return c;
}

// The ALU and MOV on memory operands with 16-bit addresses (BP-based ones on SS) and with 32-bit
// addresses, SIB bytes included.
Case memory_operands(Gen& g) {
  Case c = g.base();
  const bool wide_addresses = g.coin();
  if (wide_addresses) {
    g.all_small(c);
    c.code.push_back(0x67);
  } else {
    g.small_addresses(c);
  }
  const std::uint8_t family = static_cast<std::uint8_t>(g.below(9));
  const std::uint8_t form = static_cast<std::uint8_t>(g.below(4));
  if ((form & 1) != 0) g.operand_size(c);
  if (c.code.size() > 1 && c.code[0] == 0x67 && c.code[1] == 0x66) std::swap(c.code[0], c.code[1]);
  c.code.push_back(family == 8 ? static_cast<std::uint8_t>(0x88 + form) : static_cast<std::uint8_t>(family * 8 + form));
  g.memory(c, static_cast<std::uint8_t>(g.below(8)), wide_addresses);
  if (family == 1 || family == 4 || family == 6) c.defined &= ~kAuxiliary;
  if (family == 8) c.defined = 0;
  return c;
}

// The 386's own: MOVZX MOVSX SETcc BT BTS BTR BTC BSF BSR SHLD SHRD, the 486's CMPXCHG XADD
// BSWAP, and CBW CWDE CWD CDQ XCHG LEA LAHF SAHF CMC.
Case extensions(Gen& g) {
  Case c = g.base();
  g.operand_size(c);
  const bool wide = has_operand_prefix(c);
  const auto two_byte = [&](std::uint8_t op) {
    c.code.push_back(0x0F);
    c.code.push_back(op);
  };
  const std::uint8_t reg = static_cast<std::uint8_t>(g.below(8));
  // The reference has none of the 486's CMPXCHG and XADD (cases 6 and 7 are left out); they are
  // checked on their own below.
  switch (g.below(14)) {
    case 0: two_byte(static_cast<std::uint8_t>(0xB6 + g.below(2) + 8 * g.below(2))), c.code.push_back(g.register_modrm(reg)); break;
    case 1: two_byte(static_cast<std::uint8_t>(0x90 + g.below(16))), c.code.push_back(g.register_modrm(0)); break;
    case 2:  // BT BTS BTR BTC with the bit number in a register
      two_byte(static_cast<std::uint8_t>(0xA3 + 8 * g.below(4)));
      c.code.push_back(g.register_modrm(reg));
      c.defined = kCarry;
      break;
    case 3:
      two_byte(0xBA);
      c.code.push_back(g.register_modrm(static_cast<std::uint8_t>(4 + g.below(4))));
      // The reference takes the bit number of a 16-bit operand modulo 32, the 386 modulo 16.
      c.code.push_back(static_cast<std::uint8_t>(g.byte() & (wide ? 0xFF : 0xEF)));
      c.defined = kCarry;
      break;
    case 4: {  // BSF BSR of a source that is not 0 (the destination is undefined then)
      two_byte(static_cast<std::uint8_t>(0xBC + g.below(2)));
      const std::uint8_t modrm = g.register_modrm(reg);
      c.code.push_back(modrm);
      if ((c.regs[modrm & 7] & (wide ? 0xFFFFFFFFu : 0xFFFFu)) == 0) c.regs[modrm & 7] |= 0x100;
      c.defined = kZero;
      break;
    }
    case 5: {  // SHLD SHRD by an immediate or CL, counts up to the operand's width
      const bool by_cl = g.coin();
      two_byte(static_cast<std::uint8_t>((g.coin() ? 0xA4 : 0xAC) + (by_cl ? 1 : 0)));
      const std::uint8_t modrm = g.register_modrm(reg);
      c.code.push_back(modrm);
      // The reference shifts by the count as it is, the 386 by the count modulo 32: counts
      // below 32 only,
      // and of a 16-bit operand by 16 it leaves 0 rather than the source.
      const std::uint8_t count = static_cast<std::uint8_t>(g.below(wide ? 32 : 16));
      if (by_cl) {
        c.regs[kEcx] = (c.regs[kEcx] & ~0xFFu) | count;
        if ((modrm & 7) == kEcx || reg == kEcx) c.code.clear();
      } else {
        c.code.push_back(count);
      }
      c.defined = kCarry | kSign | kZero | kParity | ((count & 0x1F) == 1 ? kOverflow : 0);
      break;
    }
    case 6: case 7: c.code.clear(); break;
    case 8:
      if (!wide) c.code.insert(c.code.begin(), 0x66);  // BSWAP of a 16-bit register is undefined
      two_byte(static_cast<std::uint8_t>(0xC8 + g.below(8)));
      break;
    case 9: c.code.push_back(static_cast<std::uint8_t>(0x98 + g.below(2))); break;
    case 10:
      c.code.push_back(static_cast<std::uint8_t>(0x86 + g.below(2)));
      c.code.push_back(g.register_modrm(reg));
      break;
    case 11:
      c.code.push_back(static_cast<std::uint8_t>(0x91 + g.below(7)));
      break;
    case 12: {
      const bool wide_addresses = g.coin();
      if (wide_addresses) c.code.push_back(0x67);
      c.code.push_back(0x8D);
      g.memory(c, reg, wide_addresses);
      break;
    }
    default:
      c.code.push_back(static_cast<std::uint8_t>(0x9E + g.below(2) * (g.coin() ? 1 : 0x57)));  // SAHF LAHF CMC
      break;
  }
  return c;
}

// Jcc (short and near) after a compare, LOOP LOOPE LOOPNE JCXZ with 16- and 32-bit counts: each
// jumps over an INC AX when taken.
Case jumps(Gen& g) {
  Case c = g.base();
  if (g.coin()) {
    c.code = {0x39, g.register_modrm(static_cast<std::uint8_t>(g.below(8)))};
    if (g.coin()) {
      c.code.push_back(static_cast<std::uint8_t>(0x70 + g.below(16)));
      c.code.push_back(1);
    } else {
      c.code.push_back(0x0F);
      c.code.push_back(static_cast<std::uint8_t>(0x80 + g.below(16)));
      c.code.push_back(1);
      c.code.push_back(0);
    }
  } else {
    // The reference counts in CX after an address-size prefix too, where the 386 counts in ECX:
    // 32-bit counts are checked on their own below.
    c.regs[kEcx] = g.below(3) == 0 ? g.below(3) : g.value();
    c.code.push_back(static_cast<std::uint8_t>(0xE0 + g.below(4)));
    c.code.push_back(1);
  }
  c.code.push_back(0x40);
  return c;
}

// PUSH and POP of registers and segment registers, immediates, PUSHA POPA, ENTER LEAVE, PUSHF
// with the arithmetic flags, POP to memory.
Case stack(Gen& g) {
  Case c = g.base();
  g.small_addresses(c);
  g.operand_size(c);
  const std::uint32_t kind = g.below(8);
  // The reference's ENTER and LEAVE take a 16-bit frame after an operand-size prefix too, where
  // the 386 pushes and pops EBP: checked on their own below.
  if ((kind == 3 || kind == 4) && has_operand_prefix(c)) c.code.clear();
  switch (kind) {
    case 0: c.code.push_back(static_cast<std::uint8_t>(0x50 + g.below(8))); break;
    case 1: {
      const std::uint8_t r = static_cast<std::uint8_t>(g.below(8));
      c.code.push_back(static_cast<std::uint8_t>(0x58 + r));
      break;
    }
    case 2: c.code.push_back(static_cast<std::uint8_t>(0x60 + g.below(2))); break;
    case 3:
      c.regs[kEbp] = 0x0700 + g.below(0x40);
      c.code.push_back(0xC8);
      Gen::append16(c, static_cast<std::uint16_t>(g.below(0x40)));
      c.code.push_back(static_cast<std::uint8_t>(g.below(4)));
      break;
    case 4:
      c.regs[kEbp] = 0x0500 + g.below(0x40);
      c.code.push_back(0xC9);
      break;
    case 5:
      if (g.coin()) {
        c.code.push_back(0x6A);
        c.code.push_back(g.byte());
      } else {
        c.code.push_back(0x68);
        g.immediate(c, has_operand_prefix(c));
      }
      break;
    case 6: {
      // The reference pushes FLAGS with bits 12-15 clear: only the arithmetic ones are compared.
      c.code.push_back(0x9C);
      c.code.push_back(0x58);
      break;
    }
    default:
      c.code.push_back(0x8F);
      g.memory16(c, 0);
      break;
  }
  return c;
}

struct Family {
  const char* name;
  Case (*make)(Gen&);
};

constexpr Family kFamilies[] = {
    {"alu on registers", alu_registers},     {"immediates and test", alu_immediates},
    {"inc dec neg not", inc_dec_neg_not},    {"shifts and rotates", shifts},
    {"multiply and divide", multiply_divide}, {"decimal adjust", decimal},
    {"string instructions", strings},        {"memory operands", memory_operands},
    {"386 and 486 extensions", extensions},  {"jumps and loops", jumps},
    {"stack", stack},
};

std::string describe(const Case& c) {
  std::ostringstream out;
  out << std::hex << "code";
  for (const std::uint8_t b : c.code) out << ' ' << static_cast<unsigned>(b);
  out << " regs";
  for (const std::uint32_t r : c.regs) out << ' ' << r;
  out << " flags " << c.flags;
  return out.str();
}

std::string differences(const Outcome& ours, const Outcome& reference, std::uint32_t flag_mask) {
  std::ostringstream out;
  out << std::hex;
  static constexpr const char* kRegs[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
  for (int r = 0; r < 8; ++r)
    if (ours.regs[r] != reference.regs[r]) out << ' ' << kRegs[r] << ' ' << ours.regs[r] << " vs " << reference.regs[r];
  for (int s = 0; s < kSegments; ++s)
    if (ours.segments[s] != reference.segments[s]) out << " segment " << s << ' ' << ours.segments[s] << " vs " << reference.segments[s];
  if (ours.ip != reference.ip) out << " ip " << ours.ip << " vs " << reference.ip;
  if ((ours.flags & flag_mask) != (reference.flags & flag_mask))
    out << " flags " << (ours.flags & flag_mask) << " vs " << (reference.flags & flag_mask);
  for (std::uint32_t i = 0; i < kWindowBytes; ++i)
    if (ours.window[i] != reference.window[i]) {
      out << " memory at " << i << ' ' << unsigned{ours.window[i]} << " vs " << unsigned{reference.window[i]};
      break;
    }
  return out.str();
}

TEST(X86Reference, EveryFamilyAgreesWithTheReferenceCoreOnSeededRandomCases) {
  Cores cores;
  for (const Family& family : kFamilies) {
    SCOPED_TRACE(family.name);
    Gen g(static_cast<std::uint32_t>(std::hash<std::string>{}(family.name)));
    int compared = 0, failures = 0;
    for (int i = 0; i < kCasesPerFamily && failures < 5; ++i) {
      const Case c = family.make(g);
      if (c.code.empty()) continue;
      cores.lay(c);
      const Outcome ours = cores.run_ours(c);
      cores.lay(c);
      const Outcome reference = cores.run_reference(c);
      const std::string diff = differences(ours, reference, (c.defined & kArithmeticFlags) | (kCompared & ~kArithmeticFlags));
      if (!diff.empty()) {
        ++failures;
        ADD_FAILURE() << describe(c) << ":" << diff;
      }
      ++compared;
    }
    EXPECT_GT(compared, kCasesPerFamily / 2) << "the generator left out most cases";
  }
}

// What the reference cannot judge, by Intel's description of the 386 (and the 486 for CMPXCHG
// and XADD): each case runs on ours alone from registers of 0 but those given.
struct Documented {
  const char* what;
  std::vector<std::uint8_t> code;
  std::vector<std::pair<Reg, std::uint32_t>> given;
  std::vector<std::pair<Reg, std::uint32_t>> expected;
  std::uint32_t flags_mask = 0, flags = 0;  // the flags expected under the mask
  int fault = -1;  // the exception vector taken, its return address at the instruction
  std::uint32_t start_flags = kAlwaysOne;
};

TEST(X86Reference, WhatTheReferenceCannotJudgeBehavesAsA386) {
  const Documented cases[] = {
      {"SHL AL, 33 shifts by 1", {0xC0, 0xE0, 33}, {{kEax, 0x81}}, {{kEax, 0x02}}, kCarry, kCarry},
      {"SAR AL, 9 fills with the sign", {0xC0, 0xF8, 9}, {{kEax, 0x80}}, {{kEax, 0xFF}}, kCarry, kCarry},
      {"SHR AX, 20 leaves 0 with ZF and PF", {0xC1, 0xE8, 20}, {{kEax, 0xFFFF}}, {{kEax, 0}}, kZero | kParity, kZero | kParity},
      {"RCL AL, 9 is a whole turn", {0xC0, 0xD0, 9}, {{kEax, 0x5A}}, {{kEax, 0x5A}}, kCarry, 0},
      {"RCR AX, 17 is a whole turn", {0xC1, 0xD8, 17}, {{kEax, 0x1234}}, {{kEax, 0x1234}}},
      {"SAR by 1 clears OF", {0xD0, 0xF8}, {{kEax, 0x80}}, {{kEax, 0xC0}}, kOverflow, 0},
      {"SHLD AX, BX, 16 takes all of BX", {0x0F, 0xA4, 0xD8, 16}, {{kEax, 0x1111}, {kEbx, 0x2222}}, {{kEax, 0x2222}}},
      {"BT AX, 18 tests bit 2 of a word", {0x0F, 0xBA, 0xE0, 18}, {{kEax, 0x0004}}, {}, kCarry, kCarry},
      {"AAM 0 is a divide error", {0xD4, 0x00}, {{kEax, 0x55}}, {{kEax, 0x55}}, 0, 0, 0},
      {"IDIV of the most negative by -1 is a divide error", {0x66, 0xF7, 0xFB},
       {{kEdx, 0x80000000}, {kEax, 0}, {kEbx, 0xFFFFFFFF}}, {{kEax, 0}, {kEdx, 0x80000000}}, 0, 0, 0},
      {"DIV by 0 faults at its prefix", {0x66, 0xF7, 0xF3}, {{kEax, 7}}, {{kEax, 7}}, 0, 0, 0},
      {"an undefined opcode is INT 6", {0x0F, 0xFF}, {}, {}, 0, 0, 6},
      {"ARPL is undefined in real mode", {0x63, 0xC0}, {}, {}, 0, 0, 6},
      {"LEA of a register is undefined", {0x8D, 0xC0}, {}, {}, 0, 0, 6},
      {"MOV CS is undefined", {0x8E, 0xC8}, {}, {}, 0, 0, 6},
      {"DAS adjusts by AL before its low digit", {0x2F}, {{kEax, 0xA2}}, {{kEax, 0x3C}}, kCarry, kCarry, -1, kAuxiliary},
      {"AAS borrows from AX", {0x3F}, {{kEax, 0x0100}}, {{kEax, 0xFF0A}}, kCarry, kCarry, -1, kAuxiliary},
      {"LOOP after 67h counts in ECX", {0x67, 0xE2, 0x01, 0x40}, {{kEcx, 0x10000}}, {{kEcx, 0xFFFF}, {kEax, 0}}},
      {"JECXZ looks at all of ECX", {0x67, 0xE3, 0x01, 0x40}, {{kEcx, 0x80000000}}, {{kEax, 1}}},
      {"ENTER after 66h pushes EBP", {0x66, 0xC8, 0x04, 0x00, 0x00}, {{kEsp, kStackTop}, {kEbp, 0x12345678}},
       {{kEsp, kStackTop - 8}, {kEbp, 0x123405FC}}},
      {"REP MOVSD after 66h moves dwords", {0x66, 0xF3, 0xA5}, {{kEcx, 3}, {kEsi, 0x100}, {kEdi, 0x200}},
       {{kEcx, 0}, {kEsi, 0x10C}, {kEdi, 0x20C}}},
      {"REP STOSB after 67h counts in ECX", {0x67, 0xF3, 0xAA}, {{kEcx, 0x10002}, {kEdi, 0x100}, {kEax, 0}},
       {{kEcx, 0}, {kEdi, 0x10102}}},
      {"REP LODSB leaves the last byte", {0xF3, 0xAC}, {{kEcx, 4}, {kEsi, 0x100}}, {{kEcx, 0}, {kEsi, 0x104}, {kEax, 0x03}}},
      {"CMPXCHG of equal values stores", {0x0F, 0xB1, 0xD9}, {{kEax, 5}, {kEcx, 5}, {kEbx, 9}}, {{kEcx, 9}, {kEax, 5}}, kZero, kZero},
      {"CMPXCHG of unequal values loads", {0x0F, 0xB1, 0xD9}, {{kEax, 5}, {kEcx, 6}, {kEbx, 9}}, {{kEcx, 6}, {kEax, 6}}, kZero, 0},
      {"XADD exchanges and adds", {0x0F, 0xC1, 0xD8}, {{kEax, 0xFFFF}, {kEbx, 1}}, {{kEax, 0}, {kEbx, 0xFFFF}}, kCarry | kZero, kCarry | kZero},
      {"BSWAP reverses the bytes", {0x0F, 0xC8}, {{kEax, 0x11223344}}, {{kEax, 0x44332211}}},
  };
  Cores cores;
  for (const Documented& d : cases) {
    SCOPED_TRACE(d.what);
    Case c;
    c.code = d.code;
    c.regs[kEsp] = kStackTop;
    for (const auto& [r, v] : d.given) c.regs[r] = v;
    c.flags = d.start_flags | kAlwaysOne;
    c.window.resize(kWindowBytes);
    for (std::uint32_t i = 0; i < kWindowBytes; ++i) c.window[i] = static_cast<std::uint8_t>(i);
    cores.lay(c);
    const Outcome o = cores.run_ours(c);
    for (const auto& [r, v] : d.expected) EXPECT_EQ(o.regs[r], v) << "register " << int{r};
    EXPECT_EQ(o.flags & d.flags_mask, d.flags);
    if (d.fault >= 0) {
      EXPECT_EQ(o.segments[kCs], kHandlerSegment);
      EXPECT_EQ(o.ip, d.fault + 1);  // past the handler's HLT
      const std::uint32_t frame = o.regs[kEsp] & 0xFFFF;
      EXPECT_EQ(o.window[frame] | (o.window[frame + 1] << 8), kCodeOffset) << "the return address";
    } else {
      EXPECT_EQ(o.segments[kCs], kCodeSegment);
      EXPECT_EQ(o.ip, kCodeOffset + d.code.size() + 1);
    }
  }
}

// The interpreter's own part in interrupts: MOV SS, POP SS and STI hold them off for one
// instruction, and TF raises INT 1 after each instruction.
TEST(X86Reference, LoadsOfSsAndStiHoldOffInterruptsAndTfStepsEachInstruction) {
  auto memory = std::make_unique<Memory>();
  NoPorts ports;
  X86Interpreter cpu(*memory, ports);
  const std::uint8_t code[] = {0x8E, 0xD0, 0x90, 0x17, 0x90, 0xFB, 0x90, 0xFB, 0x90};  // MOV SS,AX NOP POP SS NOP STI NOP STI NOP
  for (std::size_t i = 0; i < std::size(code); ++i) memory->raw()[code_linear(kCodeOffset + i)] = code[i];
  cpu.jump(FarPtr{kCodeSegment, kCodeOffset});
  cpu.set_reg(kEsp, kStackTop);
  cpu.set_eflags(kAlwaysOne);
  const bool expected_shadows[] = {true, false, true, false, true, false, false, false};  // the second STI finds IF set
  for (const bool shadow : expected_shadows) {
    ASSERT_EQ(cpu.step(), StepOutcome::kRan);
    EXPECT_EQ(cpu.interrupt_shadow(), shadow) << "after the instruction before " << cpu.next().to_string();
  }

  constexpr std::uint16_t kStepHandler = 0x0400;
  memory->raw()[4] = kStepHandler & 0xFF, memory->raw()[5] = kStepHandler >> 8, memory->raw()[6] = 0, memory->raw()[7] = 0;
  cpu.jump(FarPtr{kCodeSegment, kCodeOffset + 2});  // the first NOP
  cpu.set_eflags(kAlwaysOne | kTrap);
  ASSERT_EQ(cpu.step(), StepOutcome::kRan);
  EXPECT_EQ(cpu.next(), (FarPtr{0, kStepHandler}));
  EXPECT_FALSE(cpu.eflags() & kTrap) << "the handler runs without single steps";
  EXPECT_EQ(cpu.pop16(), kCodeOffset + 3) << "the return address is the next instruction";
}

}  // namespace
}  // namespace quillbox::platform::x86
