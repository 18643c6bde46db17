// The host's side of the keyboard: a US layout that turns key names, chords and typed text into
// the set-1 scan codes a PC keyboard sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quillbox::platform {

using ScanCodes = std::vector<std::uint8_t>;

// What one key sends when pressed and when let go. Gray keys and the right Ctrl and Alt carry
// an E0h prefix; `break` is Ctrl-Break (Ctrl held around Pause), `prtsc` the Print Screen key.
struct KeyCodes {
  ScanCodes press;
  ScanCodes release;
};

// Names: enter esc tab backspace space up down left right home end pgup pgdn ins del f1-f12
// a-z 0-9 alt ctrl shift (left) lshift rshift lctrl rctrl lalt ralt capslock numlock scrolllock
// kp0-kp9 kpdot kpstar kpminus kpplus kpslash kpenter, the punctuation keys by their unshifted
// character (- = [ ] ; ' ` \ , . /), break, prtsc, pause. Case does not matter.
std::optional<KeyCodes> key_codes(std::string_view name);

// "lshift+rshift+f1": every key's press codes in order, then the release codes in reverse order.
std::optional<ScanCodes> chord_codes(std::string_view chord);

// The strokes a user makes for one character: Shift held for capitals and shifted punctuation;
// a code page 437 character without a key of its own is typed as Alt + its code on the keypad.
std::optional<ScanCodes> character_codes(char32_t c);

}  // namespace quillbox::platform
