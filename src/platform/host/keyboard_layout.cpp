/*
 * Turns key names, chords and single characters into the bytes a set-1 keyboard sends, by lookup
 * in two tables and a few special cases. key_codes finds the press and release codes of one key,
 * chord_codes joins several of them, and character_codes chooses between a plain stroke, a stroke
 * under Shift and Alt with keypad digits. Nothing is kept between calls, and a name or character
 * that cannot be typed gives nullopt rather than part of a sequence.
 */
#include "platform/host/keyboard_layout.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "platform/host/cp437.h"

namespace quillbox::platform {

namespace {

constexpr std::uint8_t kE0 = 0xE0;
constexpr std::uint8_t kRelease = 0x80;
constexpr std::uint8_t kLeftShiftScan = 0x2A, kCtrlScan = 0x1D, kAltScan = 0x38;

// A key found by its name. `gray` tells apart keys that share a scan code: up and kp8 are both
// 48h, but only up gets the E0h prefix.
struct NamedKey {
  std::string_view name;
  std::uint8_t scan;
  bool gray;
};

constexpr std::array kNamedKeys{
    NamedKey{"esc", 0x01, false},     NamedKey{"backspace", 0x0E, false}, NamedKey{"tab", 0x0F, false},
    NamedKey{"enter", 0x1C, false},   NamedKey{"space", 0x39, false},     NamedKey{"ctrl", 0x1D, false},
    NamedKey{"lctrl", 0x1D, false},   NamedKey{"rctrl", 0x1D, true},      NamedKey{"alt", 0x38, false},
    NamedKey{"lalt", 0x38, false},    NamedKey{"ralt", 0x38, true},       NamedKey{"shift", 0x2A, false},
    NamedKey{"lshift", 0x2A, false},  NamedKey{"rshift", 0x36, false},    NamedKey{"capslock", 0x3A, false},
    NamedKey{"numlock", 0x45, false}, NamedKey{"scrolllock", 0x46, false}, NamedKey{"up", 0x48, true},
    NamedKey{"down", 0x50, true},     NamedKey{"left", 0x4B, true},       NamedKey{"right", 0x4D, true},
    NamedKey{"home", 0x47, true},     NamedKey{"end", 0x4F, true},        NamedKey{"pgup", 0x49, true},
    NamedKey{"pgdn", 0x51, true},     NamedKey{"ins", 0x52, true},        NamedKey{"del", 0x53, true},
    NamedKey{"f11", 0x57, false},     NamedKey{"f12", 0x58, false},       NamedKey{"kp0", 0x52, false},
    NamedKey{"kp1", 0x4F, false},     NamedKey{"kp2", 0x50, false},       NamedKey{"kp3", 0x51, false},
    NamedKey{"kp4", 0x4B, false},     NamedKey{"kp5", 0x4C, false},       NamedKey{"kp6", 0x4D, false},
    NamedKey{"kp7", 0x47, false},     NamedKey{"kp8", 0x48, false},       NamedKey{"kp9", 0x49, false},
    NamedKey{"kpdot", 0x53, false},   NamedKey{"kpstar", 0x37, false},    NamedKey{"kpminus", 0x4A, false},
    NamedKey{"kpplus", 0x4E, false},  NamedKey{"kpslash", 0x35, true},    NamedKey{"kpenter", 0x1C, true},
};

// The character keys of the main block: unshifted and shifted character and scan code.
struct CharacterKey {
  char plain, shifted;
  std::uint8_t scan;
};

constexpr std::array kCharacterKeys{
    CharacterKey{'1', '!', 0x02},  CharacterKey{'2', '@', 0x03},  CharacterKey{'3', '#', 0x04},
    CharacterKey{'4', '$', 0x05},  CharacterKey{'5', '%', 0x06},  CharacterKey{'6', '^', 0x07},
    CharacterKey{'7', '&', 0x08},  CharacterKey{'8', '*', 0x09},  CharacterKey{'9', '(', 0x0A},
    CharacterKey{'0', ')', 0x0B},  CharacterKey{'-', '_', 0x0C},  CharacterKey{'=', '+', 0x0D},
    CharacterKey{'q', 'Q', 0x10},  CharacterKey{'w', 'W', 0x11},  CharacterKey{'e', 'E', 0x12},
    CharacterKey{'r', 'R', 0x13},  CharacterKey{'t', 'T', 0x14},  CharacterKey{'y', 'Y', 0x15},
    CharacterKey{'u', 'U', 0x16},  CharacterKey{'i', 'I', 0x17},  CharacterKey{'o', 'O', 0x18},
    CharacterKey{'p', 'P', 0x19},  CharacterKey{'[', '{', 0x1A},  CharacterKey{']', '}', 0x1B},
    CharacterKey{'a', 'A', 0x1E},  CharacterKey{'s', 'S', 0x1F},  CharacterKey{'d', 'D', 0x20},
    CharacterKey{'f', 'F', 0x21},  CharacterKey{'g', 'G', 0x22},  CharacterKey{'h', 'H', 0x23},
    CharacterKey{'j', 'J', 0x24},  CharacterKey{'k', 'K', 0x25},  CharacterKey{'l', 'L', 0x26},
    CharacterKey{';', ':', 0x27},  CharacterKey{'\'', '"', 0x28}, CharacterKey{'`', '~', 0x29},
    CharacterKey{'\\', '|', 0x2B}, CharacterKey{'z', 'Z', 0x2C},  CharacterKey{'x', 'X', 0x2D},
    CharacterKey{'c', 'C', 0x2E},  CharacterKey{'v', 'V', 0x2F},  CharacterKey{'b', 'B', 0x30},
    CharacterKey{'n', 'N', 0x31},  CharacterKey{'m', 'M', 0x32},  CharacterKey{',', '<', 0x33},
    CharacterKey{'.', '>', 0x34},  CharacterKey{'/', '?', 0x35},
};

// The release code is the press code with bit 7 set, and a gray key has the prefix on both: up
// gives E0 48 and E0 C8, enter gives 1C and 9C.
KeyCodes simple_key(std::uint8_t scan, bool gray) {
  const auto up = static_cast<std::uint8_t>(scan | kRelease);
  if (gray) return {{kE0, scan}, {kE0, up}};
  return {{scan}, {up}};
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// F1 to F10 have consecutive codes from 3Bh, so f10 gives 3Bh + 9 = 44h. A leading zero passes
// too: f01 is read as 1.
std::optional<KeyCodes> function_key(std::string_view name) {
  if (name.size() < 2 || name.size() > 3 || name[0] != 'f') return std::nullopt;
  int n = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 10) return std::nullopt;  // F11 and F12 sit elsewhere in the code table
  return simple_key(static_cast<std::uint8_t>(0x3B + n - 1), false);
}

void press(ScanCodes& out, std::uint8_t scan) { out.push_back(scan); }
void release(ScanCodes& out, std::uint8_t scan) { out.push_back(static_cast<std::uint8_t>(scan | kRelease)); }

// Alt held while the decimal code is typed on the keypad.
std::optional<ScanCodes> alt_keypad_codes(std::uint8_t code) {
  if (code == 0) return std::nullopt;
  // Indexed by digit, 0 to 9. They go out without E0h, which would make them the gray cursor keys.
  constexpr std::uint8_t kDigitScans[] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
  ScanCodes out;
  // Alt stays down over all the digits, as letting it go is what enters the character. For ü, 81h
  // or decimal 129, the result is 38 4F CF 50 D0 49 C9 B8.
  press(out, kAltScan);
  for (char d : std::to_string(code)) {
    const std::uint8_t scan = kDigitScans[d - '0'];
    press(out, scan);
    release(out, scan);
  }
  release(out, kAltScan);
  return out;
}

}  // namespace

// Named keys are tried first, then function keys, then the keys with irregular sequences, then
// single characters. The name is lowered beforehand, so A and a are the same key, while a shifted
// character such as ! is not found.
std::optional<KeyCodes> key_codes(std::string_view raw_name) {
  const std::string name = lower(raw_name);
  for (const NamedKey& k : kNamedKeys) {
    if (k.name == name) return simple_key(k.scan, k.gray);
  }
  if (auto f = function_key(name)) return f;
  // Ctrl goes down first and up last, around E0 46 and E0 C6.
  if (name == "break") return KeyCodes{{kCtrlScan, kE0, 0x46}, {kE0, 0xC6, static_cast<std::uint8_t>(kCtrlScan | kRelease)}};
  if (name == "prtsc") return KeyCodes{{kE0, 0x2A, kE0, 0x37}, {kE0, 0xB7, kE0, 0xAA}};
  // In a chord the empty release list simply adds nothing to the second half.
  if (name == "pause") return KeyCodes{{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}};  // no release of its own
  if (name.size() == 1) {
    for (const CharacterKey& k : kCharacterKeys) {
      if (k.plain == name[0]) return simple_key(k.scan, false);
    }
  }
  return std::nullopt;
}

std::optional<ScanCodes> chord_codes(std::string_view chord) {
  std::vector<KeyCodes> keys;
  std::size_t start = 0;
  // The bound takes in start == size, so a trailing plus leaves an empty last part, which matches
  // no key, and the chord is refused; an empty chord fails the same way. A plus is always a
  // separator here, so the keypad's key has to be named kpplus.
  while (start <= chord.size()) {
    const std::size_t plus = chord.find('+', start);
    const std::string_view part = chord.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    auto k = key_codes(part);
    if (!k) return std::nullopt;
    keys.push_back(std::move(*k));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  ScanCodes out;
  for (const KeyCodes& k : keys) out.insert(out.end(), k.press.begin(), k.press.end());
  // The key pressed last goes up first, so a modifier is still held when its key is released:
  // ctrl+c gives 1D 2E AE 9D.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) out.insert(out.end(), it->release.begin(), it->release.end());
  return out;
}

std::optional<ScanCodes> character_codes(char32_t c) {
  switch (c) {
    // CR and LF each give one Enter stroke, so a CR LF pair passed in one by one gives two.
    case U'\r':
    case U'\n': return chord_codes("enter");
    case U'\t': return chord_codes("tab");
    case U'\b': return chord_codes("backspace");
    case U'\x1B': return chord_codes("esc");
    case U' ': return chord_codes("space");
    default: break;
  }
  for (const CharacterKey& k : kCharacterKeys) {
    if (static_cast<char32_t>(static_cast<unsigned char>(k.plain)) == c) {
      ScanCodes out;
      press(out, k.scan);
      release(out, k.scan);
      return out;
    }
    // Shift is held around the whole stroke: ! gives 2A 02 82 AA.
    if (static_cast<char32_t>(static_cast<unsigned char>(k.shifted)) == c) {
      ScanCodes out;
      press(out, kLeftShiftScan);
      press(out, k.scan);
      release(out, k.scan);
      release(out, kLeftShiftScan);
      return out;
    }
  }
  // Tested before the lookup, since unicode_to_cp437 lets ASCII controls stand for themselves and
  // they would be typed as Alt codes. A screen symbol such as ☺ has a Unicode value far above this
  // range, so it goes on and is typed as Alt+1.
  if (c < 0x20 || c == 0x7F) return std::nullopt;  // other controls have no key of their own
  const auto byte = unicode_to_cp437(c);
  if (!byte) return std::nullopt;
  return alt_keypad_codes(*byte);
}

}  // namespace quillbox::platform
