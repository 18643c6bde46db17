// The register set that interrupt handlers and far calls receive and return.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace quillbox::platform {

// These are masks within the flags word, not bit numbers.
constexpr std::uint16_t kFlagCarry = 0x0001;
constexpr std::uint16_t kFlagZero = 0x0040;
constexpr std::uint16_t kFlagInterrupt = 0x0200;
constexpr std::uint16_t kFlagsReserved = 0x0002;  // bit 1 reads as 1 on every x86

struct Regs {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  std::uint16_t si = 0, di = 0, bp = 0, sp = 0;
  std::uint16_t ds = 0, es = 0, ss = 0;
  // Starts as 0202h: interrupts enabled, carry and zero clear.
  std::uint16_t flags = kFlagsReserved | kFlagInterrupt;

  // With ax at 1234h, al() gives 34h and ah() gives 12h.
  std::uint8_t al() const { return low(ax); }
  std::uint8_t ah() const { return high(ax); }
  std::uint8_t bl() const { return low(bx); }
  std::uint8_t bh() const { return high(bx); }
  std::uint8_t cl() const { return low(cx); }
  std::uint8_t ch() const { return high(cx); }
  std::uint8_t dl() const { return low(dx); }
  std::uint8_t dh() const { return high(dx); }
  // Setting one half leaves the other alone: set_al(0xFF) turns 1234h into 12FFh, and set_ah(0xFF)
  // would turn it into FF34h.
  void set_al(std::uint8_t v) { set_low(ax, v); }
  void set_ah(std::uint8_t v) { set_high(ax, v); }
  void set_bl(std::uint8_t v) { set_low(bx, v); }
  void set_bh(std::uint8_t v) { set_high(bx, v); }
  void set_cl(std::uint8_t v) { set_low(cx, v); }
  void set_ch(std::uint8_t v) { set_high(cx, v); }
  void set_dl(std::uint8_t v) { set_low(dx, v); }
  void set_dh(std::uint8_t v) { set_high(dx, v); }

  bool cf() const { return (flags & kFlagCarry) != 0; }
  bool zf() const { return (flags & kFlagZero) != 0; }
  bool if_() const { return (flags & kFlagInterrupt) != 0; }
  // Always inline: the DOS build optimises for size and would call them, where a constant `on`
  // makes each one instruction.
  [[gnu::always_inline]] void set_cf(bool on) { set_flag(kFlagCarry, on); }
  [[gnu::always_inline]] void set_zf(bool on) { set_flag(kFlagZero, on); }
  [[gnu::always_inline]] void set_if(bool on) { set_flag(kFlagInterrupt, on); }
  [[gnu::always_inline]] void set_flag(std::uint16_t bit, bool on) {
    flags = on ? (flags | bit) : (flags & ~bit);
  }

 private:
  static std::uint8_t low(std::uint16_t r) { return static_cast<std::uint8_t>(r & 0xFF); }
  static std::uint8_t high(std::uint16_t r) { return static_cast<std::uint8_t>(r >> 8); }
  // The register comes by reference and is changed in place; the mask clears the old half before
  // the new one is merged in.
  static void set_low(std::uint16_t& r, std::uint8_t v) { r = static_cast<std::uint16_t>((r & 0xFF00) | v); }
  static void set_high(std::uint16_t& r, std::uint8_t v) {
    r = static_cast<std::uint16_t>((r & 0x00FF) | (v << 8));
  }
};

// The image is a word each in this order wherever it lies in memory: the DOS build's entry stubs
// and calls out read and write it by the offsets of src/realpc/entry/regs.inc, and the kernel keeps the
// interrupted program's registers on its stack in the same order.
constexpr std::array<std::uint16_t Regs::*, 12> kRegsInImageOrder = {
    &Regs::ax, &Regs::bx, &Regs::cx, &Regs::dx, &Regs::si, &Regs::di,
    &Regs::bp, &Regs::sp, &Regs::ds, &Regs::es, &Regs::ss, &Regs::flags};
static_assert(std::is_standard_layout_v<Regs> && sizeof(Regs) == 2 * kRegsInImageOrder.size());
static_assert(offsetof(Regs, ax) == 0 && offsetof(Regs, bx) == 2 && offsetof(Regs, cx) == 4 &&
              offsetof(Regs, dx) == 6 && offsetof(Regs, si) == 8 && offsetof(Regs, di) == 10 &&
              offsetof(Regs, bp) == 12 && offsetof(Regs, sp) == 14 && offsetof(Regs, ds) == 16 &&
              offsetof(Regs, es) == 18 && offsetof(Regs, ss) == 20 && offsetof(Regs, flags) == 22);

}  // namespace quillbox::platform
