// Code page 437, the PC's character set, and UTF-8 on the host side: screen text decoded for
// reading, file names and typed text encoded for the machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillbox::platform {

// The glyph a code page 437 byte shows on the text screen. 00h shows as a blank; 01h-1Fh and
// 7Fh are the screen's symbols (☺ ☻ ♥ ... ⌂), not control characters.
char32_t cp437_glyph(std::uint8_t byte);
std::u32string cp437_to_unicode(std::string_view bytes);
std::string cp437_to_utf8(std::string_view bytes);

// The byte for a character: ASCII (controls included) stands for itself, every other character
// is looked up among the glyphs; nothing when code page 437 has no such character.
std::optional<std::uint8_t> unicode_to_cp437(char32_t c);
// Nothing when the text is not valid UTF-8 or holds a character code page 437 lacks.
std::optional<std::string> utf8_to_cp437(std::string_view utf8);

std::string utf8_encode(std::u32string_view text);
// DOS's upper case of a code page 437 byte, as its case map for file names has it: a-z, and the
// accented letters to their capitals where the code page has one (ü 81h -> Ü 9Ah, ä -> Ä,
// ñ -> Ñ), else to the plain capital (é -> E, â -> A); every other byte stays.
std::uint8_t cp437_upper(std::uint8_t byte);
std::optional<std::u32string> utf8_decode(std::string_view utf8);

}  // namespace quillbox::platform
