// Poll key through the BIOS keyboard service, and the date and time texts from DOS's clock.
#include "console/console.h"
#include "pc/dos_functions.h"
#include "pc/interrupts.h"
#include "platform/dos_call.h"

namespace quillbox::console {

namespace {

constexpr std::uint8_t kReadKey = 0x00, kKeyWaiting = 0x01;

// "aa<separator>bb<separator>c...": each number in decimal with at least its width of digits
// (leading zeros).
std::string clock_text(const unsigned (&numbers)[3], const std::size_t (&widths)[3], char separator) {
  std::string text;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) text += separator;
    char digits[5];
    std::size_t n = 0;
    for (unsigned v = numbers[i]; n == 0 || v != 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
    for (; n < widths[i]; ++n) digits[n] = '0';
    while (n > 0) text += digits[--n];
  }
  return text;
}
constexpr std::uint8_t kGrayKeyMark = 0xE0;

}  // namespace

std::optional<Key> Console::poll_key() {
  platform::Regs r;
  r.set_ah(kKeyWaiting);
  m_.int_(pc::interrupt::kKeyboardService, r);
  if (r.zf()) return std::nullopt;
  r = {};
  r.set_ah(kReadKey);
  m_.int_(pc::interrupt::kKeyboardService, r);
  // A gray key's E0h mark with a scan code is an extended key; E0h typed as Alt+224 has none.
  if (r.al() == 0 || (r.al() == kGrayKeyMark && r.ah() != 0)) return Key::scan(r.ah());
  return Key::character(r.al());
}

std::string Console::date_text() {
  const platform::Regs r = platform::dos_call(m_, pc::dos_function::kGetDate);
  // A resident program's DOS filter refuses the clock in a busy pop-up, with the carry set.
  if (r.cf()) fail("the date is not available");
  return clock_text({r.dh(), r.dl(), r.cx}, {2, 2, 4}, '-');
}

std::string Console::time_text() {
  const platform::Regs r = platform::dos_call(m_, pc::dos_function::kGetTime);
  if (r.cf()) fail("the time is not available");
  return clock_text({r.ch(), r.cl(), r.dh()}, {2, 2, 2}, ':');
}

}  // namespace quillbox::console
