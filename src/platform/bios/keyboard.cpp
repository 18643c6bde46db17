// INT 09h: one scan code from port 60h per interrupt. Shift and lock keys change the shift
// bytes; every other make code becomes a key word in the buffer; Ctrl-Break and Print Screen
// call their interrupts.
#include "platform/bios/data_area.h"
#include "platform/bios/key_translation.h"
#include "platform/bios/services.h"
#include "pc/interrupts.h"

namespace quillbox::platform::bios {

namespace {

constexpr std::uint8_t kPrefixE0 = 0xE0;
constexpr std::uint8_t kPrefixE1 = 0xE1;
constexpr std::uint8_t kBreakBit = 0x80;
constexpr std::uint8_t kPrintScreenVector = pc::interrupt::kPrintScreen;
constexpr std::uint8_t kCtrlBreakVector = pc::interrupt::kCtrlBreak;

constexpr std::uint8_t kScanCtrl = 0x1D, kScanLeftShift = 0x2A, kScanRightShift = 0x36, kScanAlt = 0x38;
constexpr std::uint8_t kScanCapsLock = 0x3A, kScanNumLock = 0x45, kScanScrollLock = 0x46;
constexpr std::uint8_t kScanInsert = 0x52, kScanKeypadStar = 0x37, kScanSysReq = 0x54;

class KeyboardState {
 public:
  explicit KeyboardState(Memory& mem) : mem_(mem) {}

  std::uint8_t flags() const { return mem_.read8(kDataSegment, kShiftFlags); }
  std::uint8_t flags2() const { return mem_.read8(kDataSegment, kShiftFlags2); }
  std::uint8_t flags3() const { return mem_.read8(kDataSegment, kKeyboardFlags3); }
  void set_flags(std::uint8_t v) { mem_.write8(kDataSegment, kShiftFlags, v); }
  void set_flags2(std::uint8_t v) { mem_.write8(kDataSegment, kShiftFlags2, v); }
  void set_flags3(std::uint8_t v) { mem_.write8(kDataSegment, kKeyboardFlags3, v); }

  void change(std::uint16_t offset, std::uint8_t bits, bool on) {
    const std::uint8_t v = mem_.read8(kDataSegment, offset);
    mem_.write8(kDataSegment, offset, static_cast<std::uint8_t>(on ? (v | bits) : (v & ~bits)));
  }
  void toggle(std::uint16_t offset, std::uint8_t bits) {
    mem_.write8(kDataSegment, offset, static_cast<std::uint8_t>(mem_.read8(kDataSegment, offset) ^ bits));
  }

  bool held(std::uint8_t bits) const { return (flags() & bits) != 0; }

  KeyContext context(bool gray) const {
    const std::uint8_t f = flags();
    return KeyContext{(f & (kLeftShift | kRightShift)) != 0, (f & kCtrl) != 0, (f & kAlt) != 0,
                      (f & kCapsLock) != 0, (f & kNumLock) != 0, gray};
  }

 private:
  Memory& mem_;
};

// Ctrl and Alt exist twice; the combined bit in 0017h is on while either key is held.
void modifier(KeyboardState& s, bool gray, bool make, std::uint8_t combined, std::uint8_t left_bit,
              std::uint8_t right_bit) {
  if (gray) {
    s.change(kKeyboardFlags3, right_bit, make);
  } else {
    s.change(kShiftFlags2, left_bit, make);
  }
  const bool any = (s.flags2() & left_bit) || (s.flags3() & right_bit);
  s.change(kShiftFlags, combined, any);
}

// A lock key toggles its state on the first make (not on the keyboard's repeats).
void lock_key(KeyboardState& s, bool make, std::uint8_t lock_bit, std::uint8_t held_bit) {
  if (make && !(s.flags2() & held_bit)) s.toggle(kShiftFlags, lock_bit);
  s.change(kShiftFlags2, held_bit, make);
}

void ctrl_break(Machine& m) {
  Memory& mem = m.memory();
  key_buffer::flush(mem);
  mem.write8(kDataSegment, kBreakFlag, static_cast<std::uint8_t>(mem.read8(kDataSegment, kBreakFlag) | 0x80));
  Regs r;
  m.int_(kCtrlBreakVector, r);
  key_buffer::store(mem, 0x0000);
}

// Alt released after keypad digits: the code they built becomes a key with scan code 0.
void finish_alt_keypad_entry(Memory& mem) {
  const std::uint8_t code = mem.read8(kDataSegment, kAltKeypadEntry);
  mem.write8(kDataSegment, kAltKeypadEntry, 0);
  if (code != 0) key_buffer::store(mem, code);
}

// Handles the shift and lock keys; true when the scan code was one of them.
bool shift_key(Machine& m, KeyboardState& s, std::uint8_t scan, bool make, bool gray) {
  switch (scan) {
    case kScanLeftShift:
    case kScanRightShift:
      if (gray) return true;  // the keyboard's own shift wrapped around a gray key: no key
      s.change(kShiftFlags, scan == kScanLeftShift ? kLeftShift : kRightShift, make);
      return true;
    case kScanCtrl:
      modifier(s, gray, make, kCtrl, kLeftCtrlHeld, kRightCtrlHeld);
      return true;
    case kScanAlt: {
      modifier(s, gray, make, kAlt, kLeftAltHeld, kRightAltHeld);
      if (!make && !s.held(kAlt)) finish_alt_keypad_entry(m.memory());
      return true;
    }
    case kScanCapsLock:
      if (!s.held(kCtrl)) lock_key(s, make, kCapsLock, kCapsHeld);
      return true;
    case kScanNumLock:
      if (!gray && !s.held(kCtrl)) lock_key(s, make, kNumLock, kNumHeld);
      return true;
    case kScanScrollLock:
      if (s.held(kCtrl)) {
        if (make) ctrl_break(m);
      } else if (!gray) {
        lock_key(s, make, kScrollLock, kScrollHeld);
      }
      return true;
    case kScanSysReq:
      s.change(kShiftFlags2, kSysReqHeld, make);
      return true;
    default:
      return false;
  }
}

// What the interrupt does after the scan code: a print screen runs after the end of interrupt,
// so that keys and ticks go on while the page prints.
enum class After { Nothing, PrintScreen };

After key_make(Machine& m, KeyboardState& s, std::uint8_t scan, bool gray) {
  Memory& mem = m.memory();
  if (gray && scan == kScanKeypadStar) {  // the Print Screen key
    return s.held(kAlt) ? After::Nothing : After::PrintScreen;
  }
  if (!gray && s.held(kAlt) && !s.held(kCtrl)) {
    if (const auto digit = keypad_digit(scan)) {
      const auto built = static_cast<std::uint8_t>(mem.read8(kDataSegment, kAltKeypadEntry) * 10 + *digit);
      mem.write8(kDataSegment, kAltKeypadEntry, built);
      return After::Nothing;
    }
  }
  mem.write8(kDataSegment, kAltKeypadEntry, 0);
  if (scan == kScanInsert && !s.held(kAlt | kCtrl) && !(s.flags2() & kInsertHeld)) {
    const bool types_digit = !gray && s.held(kNumLock) != s.held(kLeftShift | kRightShift);
    if (!types_digit) s.toggle(kShiftFlags, kInsertMode);
  }
  if (const auto word = translate_key(scan, s.context(gray))) key_buffer::store(mem, *word);  // full: dropped
  return After::Nothing;
}

After handle_scan_code(Machine& m, std::uint8_t code) {
  KeyboardState s(m.memory());
  const std::uint8_t f3 = s.flags3();
  if (code == kPrefixE0) {
    s.set_flags3(static_cast<std::uint8_t>(f3 | kLastWasE0));
    return After::Nothing;
  }
  if (code == kPrefixE1) {
    s.set_flags3(static_cast<std::uint8_t>(f3 | kLastWasE1));
    return After::Nothing;
  }
  // Pause sends E1 1D 45 / E1 9D C5: the byte after E1 keeps the prefix alive, the next ends it.
  if (f3 & kLastWasE1) {
    if ((code & 0x7F) != kScanCtrl) s.set_flags3(static_cast<std::uint8_t>(f3 & ~kLastWasE1));
    return After::Nothing;
  }
  const bool gray = (f3 & kLastWasE0) != 0;
  s.set_flags3(static_cast<std::uint8_t>(f3 & ~kLastWasE0));
  const bool make = (code & kBreakBit) == 0;
  const auto scan = static_cast<std::uint8_t>(code & 0x7F);

  if (shift_key(m, s, scan, make, gray)) return After::Nothing;
  const After after = make ? key_make(m, s, scan, gray) : After::Nothing;
  if (scan == kScanInsert) s.change(kShiftFlags2, kInsertHeld, make);
  return after;
}

}  // namespace

void keyboard_interrupt(Machine& m, Regs&) {
  const After after = handle_scan_code(m, m.in(kKeyboardDataPort));
  m.out(kPicCommandPort, kNonSpecificEoi);
  if (after == After::PrintScreen) {
    Regs r;
    m.int_(kPrintScreenVector, r);
  }
}

}  // namespace quillbox::platform::bios
