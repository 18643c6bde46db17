// Code page 437, the PC's character set: each byte's glyph as a Unicode code point, and text
// conversion between code page 437 bytes and UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillbox::platform {

// The glyph the PC shows for a byte (0x00 is U+0000, the control bytes show their symbols).
char32_t cp437_glyph(std::uint8_t byte);
// Every byte decoded to its glyph, as UTF-8.
std::string cp437_to_utf8(std::string_view bytes);
// The code page 437 bytes of UTF-8 text; nullopt when it holds a character code page 437 lacks
// or is not valid UTF-8.
std::optional<std::string> utf8_to_cp437(std::string_view text);

}  // namespace quillbox::platform
