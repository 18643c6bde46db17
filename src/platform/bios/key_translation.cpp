/*
 * Turns a scan code and the shift state into a key word by lookup in a table built at compile
 * time, without touching machine state. The shift state picks one column of the row: Alt wins over
 * Ctrl, and only without either do Shift, Caps Lock and Num Lock count. Keys with the E0h prefix
 * branch off first and get fixed words, or words derived from the keypad rows. A zero word means
 * that the combination stores no key. The digit lookup stands apart: the keyboard interrupt asks
 * it before translating, while Alt is held without Ctrl.
 */
#include "platform/bios/key_translation.h"

#include <array>

namespace quillbox::platform::bios {

namespace {

// One row per scan code: the key word plain, with Shift, with Ctrl, with Alt (0: no key).
struct KeyRow {
  std::uint16_t plain, shift, ctrl, alt;
  bool letter;  // Caps Lock swaps plain and shifted
  bool keypad;  // Num Lock swaps plain and shifted
};

constexpr KeyRow kNone{0, 0, 0, 0, false, false};

constexpr KeyRow key(std::uint16_t plain, std::uint16_t shift, std::uint16_t ctrl, std::uint16_t alt) {
  return {plain, shift, ctrl, alt, false, false};
}
// `lower` must be a to z, because the other characters are found by subtraction: scan 10h with 'q'
// (71h) gives 1071h plain, 1051h shifted and 1011h with Ctrl. Alt keeps only the scan code, 1000h.
constexpr KeyRow letter(std::uint8_t scan, char lower) {
  const auto s = static_cast<std::uint16_t>(scan << 8);
  return {static_cast<std::uint16_t>(s | lower), static_cast<std::uint16_t>(s | (lower - 0x20)),
          static_cast<std::uint16_t>(s | (lower - 0x60)), s, true, false};
}
// The Alt column is zero, so a keypad key held with Alt stores no word from here; its digit goes
// into the Alt code instead.
constexpr KeyRow pad(std::uint16_t plain, std::uint16_t digit, std::uint16_t ctrl) {
  return {plain, digit, ctrl, 0, false, true};
}

constexpr std::array<KeyRow, 0x59> make_table() {
  std::array<KeyRow, 0x59> t{};
  for (auto& row : t) row = kNone;
  t[0x01] = key(0x011B, 0x011B, 0x011B, 0x0100);
  t[0x02] = key(0x0231, 0x0221, 0, 0x7800);
  // Only a word that is zero as a whole means no key: 0300h has character 0 and is still stored.
  t[0x03] = key(0x0332, 0x0340, 0x0300, 0x7900);
  t[0x04] = key(0x0433, 0x0423, 0, 0x7A00);
  t[0x05] = key(0x0534, 0x0524, 0, 0x7B00);
  t[0x06] = key(0x0635, 0x0625, 0, 0x7C00);
  t[0x07] = key(0x0736, 0x075E, 0x071E, 0x7D00);
  t[0x08] = key(0x0837, 0x0826, 0, 0x7E00);
  t[0x09] = key(0x0938, 0x092A, 0, 0x7F00);
  t[0x0A] = key(0x0A39, 0x0A28, 0, 0x8000);
  t[0x0B] = key(0x0B30, 0x0B29, 0, 0x8100);
  t[0x0C] = key(0x0C2D, 0x0C5F, 0x0C1F, 0x8200);
  t[0x0D] = key(0x0D3D, 0x0D2B, 0, 0x8300);
  t[0x0E] = key(0x0E08, 0x0E08, 0x0E7F, 0x0E00);
  t[0x0F] = key(0x0F09, 0x0F00, 0x9400, 0xA500);
  const char top[] = "qwertyuiop";
  for (int i = 0; i < 10; ++i) t[0x10 + i] = letter(static_cast<std::uint8_t>(0x10 + i), top[i]);
  t[0x1A] = key(0x1A5B, 0x1A7B, 0x1A1B, 0x1A00);
  t[0x1B] = key(0x1B5D, 0x1B7D, 0x1B1D, 0x1B00);
  t[0x1C] = key(0x1C0D, 0x1C0D, 0x1C0A, 0x1C00);
  const char home[] = "asdfghjkl";
  for (int i = 0; i < 9; ++i) t[0x1E + i] = letter(static_cast<std::uint8_t>(0x1E + i), home[i]);
  t[0x27] = key(0x273B, 0x273A, 0, 0x2700);
  t[0x28] = key(0x2827, 0x2822, 0, 0x2800);
  t[0x29] = key(0x2960, 0x297E, 0, 0x2900);
  t[0x2B] = key(0x2B5C, 0x2B7C, 0x2B1C, 0x2B00);
  const char bottom[] = "zxcvbnm";
  for (int i = 0; i < 7; ++i) t[0x2C + i] = letter(static_cast<std::uint8_t>(0x2C + i), bottom[i]);
  t[0x33] = key(0x332C, 0x333C, 0, 0x3300);
  t[0x34] = key(0x342E, 0x343E, 0, 0x3400);
  t[0x35] = key(0x352F, 0x353F, 0, 0x3500);
  t[0x37] = key(0x372A, 0x372A, 0x9600, 0x3700);
  t[0x39] = key(0x3920, 0x3920, 0x3920, 0x3920);
  // Each column is a run of ten codes in the high byte with character 0, so F10 (n = 9) gets
  // 4400h, 5D00h, 6700h and 7100h.
  for (int i = 0; i < 10; ++i) {  // F1-F10
    const auto n = static_cast<std::uint16_t>(i);
    t[0x3B + i] = key(static_cast<std::uint16_t>((0x3B + n) << 8), static_cast<std::uint16_t>((0x54 + n) << 8),
                      static_cast<std::uint16_t>((0x5E + n) << 8), static_cast<std::uint16_t>((0x68 + n) << 8));
  }
  t[0x47] = pad(0x4700, 0x4737, 0x7700);
  t[0x48] = pad(0x4800, 0x4838, 0x8D00);
  t[0x49] = pad(0x4900, 0x4939, 0x8400);
  t[0x4A] = key(0x4A2D, 0x4A2D, 0x8E00, 0x4A00);
  t[0x4B] = pad(0x4B00, 0x4B34, 0x7300);
  t[0x4C] = pad(0x4C00, 0x4C35, 0x8F00);
  t[0x4D] = pad(0x4D00, 0x4D36, 0x7400);
  t[0x4E] = key(0x4E2B, 0x4E2B, 0x9000, 0x4E00);
  t[0x4F] = pad(0x4F00, 0x4F31, 0x7500);
  t[0x50] = pad(0x5000, 0x5032, 0x9100);
  t[0x51] = pad(0x5100, 0x5133, 0x7600);
  t[0x52] = pad(0x5200, 0x5230, 0x9200);
  t[0x53] = pad(0x5300, 0x532E, 0x9300);
  // For these two keys the high byte is not the make code, so the word can't be computed from
  // `scan`.
  t[0x57] = key(0x8500, 0x8700, 0x8900, 0x8B00);  // F11
  t[0x58] = key(0x8600, 0x8800, 0x8A00, 0x8C00);  // F12
  return t;
}

constexpr auto kTable = make_table();

// The gray cursor block and the gray keypad keys (E0h prefix). The cursor keys carry E0h as
// their character so that a program can tell them from the keypad's.
std::optional<std::uint16_t> translate_gray(std::uint8_t scan, const KeyContext& k) {
  switch (scan) {
    case 0x1C:  // keypad Enter
      return k.alt ? 0xA600 : k.ctrl ? 0xE00A : 0xE00D;
    case 0x35:  // keypad slash
      return k.alt ? 0xA400 : k.ctrl ? 0x9500 : 0xE02F;
    default: break;
  }
  const std::uint8_t row_scan = scan;
  if (row_scan < kTable.size() && kTable[row_scan].keypad) {
    if (k.alt) return static_cast<std::uint16_t>((scan + 0x50) << 8);  // Alt+Home 97h ... Alt+Del A3h
    const KeyRow& row = kTable[row_scan];
    const std::uint16_t base = k.ctrl ? row.ctrl : row.plain;
    // The character is replaced whatever the row holds: Home gives 47E0h, and 77E0h with Ctrl. INT
    // 16h function 00h later strips the mark again, giving 4700h.
    return static_cast<std::uint16_t>((base & 0xFF00) | 0x00E0);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint16_t> translate_key(std::uint8_t scan, const KeyContext& k) {
  if (k.gray) return translate_gray(scan, k);
  if (scan >= kTable.size()) return std::nullopt;
  const KeyRow& row = kTable[scan];
  std::uint16_t word;
  if (k.alt) {
    word = row.alt;
  } else if (k.ctrl) {
    word = row.ctrl;
  } else {
    bool shifted = k.shift;
    // The lock inverts Shift rather than adding to it, so Shift with Caps Lock on types a
    // lower-case letter.
    if (row.letter && k.caps_lock) shifted = !shifted;
    if (row.keypad && k.num_lock) shifted = !shifted;
    word = shifted ? row.shift : row.plain;
  }
  if (word == 0) return std::nullopt;
  return word;
}

std::optional<std::uint8_t> keypad_digit(std::uint8_t scan) {
  switch (scan) {
    case 0x47: return 7;
    case 0x48: return 8;
    case 0x49: return 9;
    case 0x4B: return 4;
    case 0x4C: return 5;
    case 0x4D: return 6;
    case 0x4F: return 1;
    case 0x50: return 2;
    case 0x51: return 3;
    case 0x52: return 0;
    default: return std::nullopt;
  }
}

}  // namespace quillbox::platform::bios
