// Poll key through the BIOS keyboard service, and the date and time texts from DOS's clock.
#include "console/console.h"

namespace quillbox::console {

namespace {

constexpr std::uint8_t kKeyboard = 0x16, kDos = 0x21;
constexpr std::uint8_t kReadKey = 0x00, kKeyWaiting = 0x01;
constexpr std::uint8_t kGetDate = 0x2A, kGetTime = 0x2C;

// The decimal digits of `value`, at least `width` of them (leading zeros).
std::string zero_padded(unsigned value, std::size_t width) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + value % 10));
    value /= 10;
  } while (value != 0);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}
constexpr std::uint8_t kGrayKeyMark = 0xE0;

}  // namespace

std::optional<Key> Console::poll_key() {
  platform::Regs r;
  r.set_ah(kKeyWaiting);
  m_.int_(kKeyboard, r);
  if (r.zf()) return std::nullopt;
  r = {};
  r.set_ah(kReadKey);
  m_.int_(kKeyboard, r);
  // A gray key's E0h mark with a scan code is an extended key; E0h typed as Alt+224 has none.
  if (r.al() == 0 || (r.al() == kGrayKeyMark && r.ah() != 0)) return Key::scan(r.ah());
  return Key::character(r.al());
}

std::string Console::date_text() {
  platform::Regs r;
  r.set_ah(kGetDate);
  m_.int_(kDos, r);
  // A resident program's DOS filter refuses the clock in a busy pop-up, with the carry set.
  if (r.cf()) fail("the date is not available");
  return zero_padded(r.dh(), 2) + "-" + zero_padded(r.dl(), 2) + "-" + zero_padded(r.cx, 4);
}

std::string Console::time_text() {
  platform::Regs r;
  r.set_ah(kGetTime);
  m_.int_(kDos, r);
  if (r.cf()) fail("the time is not available");
  return zero_padded(r.ch(), 2) + ":" + zero_padded(r.cl(), 2) + ":" + zero_padded(r.dh(), 2);
}

}  // namespace quillbox::console
