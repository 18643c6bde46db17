// What a key press stores in the keyboard buffer: the key word (scan code high, character low)
// for each scan code under each shift state, as a PC BIOS gives them.
#pragma once

#include <cstdint>
#include <optional>

namespace quillbox::platform::bios {

struct KeyContext {
  bool shift = false, ctrl = false, alt = false;
  bool caps_lock = false, num_lock = false;
  bool gray = false;  // the key came with an E0h prefix
};

// The key word for the make code `scan`, or nothing when that combination stores no key.
std::optional<std::uint16_t> translate_key(std::uint8_t scan, const KeyContext& k);

// The digit of a keypad key (Alt + keypad digits build a character code), or nothing.
std::optional<std::uint8_t> keypad_digit(std::uint8_t scan);

}  // namespace quillbox::platform::bios
