// INT 16h: keys from the buffer. The plain functions (00h, 01h) give the gray keys as an old
// keyboard would (character 00h, keypad Enter and slash under their old scan codes); the
// enhanced ones (10h, 11h) keep the E0h marks.
#include "platform/bios/data_area.h"
#include "platform/bios/services.h"

namespace quillbox::platform::bios {

namespace {

constexpr std::uint8_t kGrayMark = 0xE0;

std::uint16_t as_plain_key(std::uint16_t word) {
  const auto scan = static_cast<std::uint8_t>(word >> 8);
  const auto ch = static_cast<std::uint8_t>(word & 0xFF);
  if (scan == kGrayMark) {  // keypad Enter and slash
    return static_cast<std::uint16_t>(((ch == 0x2F ? 0x35 : 0x1C) << 8) | ch);
  }
  if (ch == kGrayMark && scan != 0) return static_cast<std::uint16_t>(word & 0xFF00);
  return word;
}

std::uint16_t deliver(std::uint16_t word, bool enhanced) { return enhanced ? word : as_plain_key(word); }

// Waits for a key with interrupts enabled, idling the machine each round.
std::uint16_t wait_for_key(Machine& m) {
  for (;;) {
    m.cli();
    if (const auto key = key_buffer::take(m.memory())) {
      m.sti();
      return *key;
    }
    m.sti();
    m.halt_for_key();
  }
}

std::uint8_t extended_shift_state(const Memory& mem) {
  const std::uint8_t f2 = mem.read8(kDataSegment, kShiftFlags2);
  const std::uint8_t f3 = mem.read8(kDataSegment, kKeyboardFlags3);
  std::uint8_t v = f2 & (kLeftCtrlHeld | kLeftAltHeld);
  if (f3 & kRightCtrlHeld) v |= 0x04;
  if (f3 & kRightAltHeld) v |= 0x08;
  if (f2 & kScrollHeld) v |= 0x10;
  if (f2 & kNumHeld) v |= 0x20;
  if (f2 & kCapsHeld) v |= 0x40;
  if (f2 & kSysReqHeld) v |= 0x80;
  return v;
}

}  // namespace

void keyboard_service(Machine& m, Regs& r) {
  Memory& mem = m.memory();
  const std::uint8_t function = r.ah();
  switch (function) {
    case 0x00:
    case 0x10:
      r.ax = deliver(wait_for_key(m), function == 0x10);
      return;
    case 0x01:
    case 0x11: {
      m.cli();
      const auto key = key_buffer::peek(mem);
      if (key) {
        r.ax = deliver(*key, function == 0x11);
        r.set_zf(false);
        return;
      }
      r.set_zf(true);
      m.sti();
      m.idle_poll();  // an idle polling loop must not spin the host
      return;
    }
    case 0x02:
      r.set_al(mem.read8(kDataSegment, kShiftFlags));
      return;
    case 0x12:
      r.set_al(mem.read8(kDataSegment, kShiftFlags));
      r.set_ah(extended_shift_state(mem));
      return;
    case 0x05:  // store a key word as if typed
      r.set_al(key_buffer::store(mem, r.cx) ? 0 : 1);
      return;
    default:
      return;
  }
}

}  // namespace quillbox::platform::bios
