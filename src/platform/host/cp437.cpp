/*
 * Converts text between code page 437 and Unicode, with UTF-8 encoding and decoding for the way in
 * and out. Going to Unicode always succeeds, since each of the 256 bytes has a glyph; going back
 * can fail and then gives nothing rather than a substitute. The two glyph tables serve both
 * directions: indexed by byte one way, searched for the character the other, so their order is the
 * code page itself.
 */
#include "platform/host/cp437.h"

#include <array>

namespace quillbox::platform {

namespace {

// Entry 0 is a space, so byte 00h shows as a blank.
constexpr std::u32string_view kLowGlyphs =
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr std::u32string_view kHighGlyphs =
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(kLowGlyphs.size() == 32);
static_assert(kHighGlyphs.size() == 128);
constexpr char32_t kDeleteGlyph = U'⌂';

}  // namespace

char32_t cp437_glyph(std::uint8_t byte) {
  if (byte < 0x20) return kLowGlyphs[byte];
  if (byte == 0x7F) return kDeleteGlyph;
  if (byte < 0x80) return byte;
  return kHighGlyphs[byte - 0x80];
}

std::u32string cp437_to_unicode(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (char b : bytes) out.push_back(cp437_glyph(static_cast<std::uint8_t>(b)));
  return out;
}

std::string cp437_to_utf8(std::string_view bytes) { return utf8_encode(cp437_to_unicode(bytes)); }

std::optional<std::uint8_t> unicode_to_cp437(char32_t c) {
  // Control characters keep their numbers here, although cp437_glyph shows those bytes as
  // pictures: both U+0009 and the glyph ○ become 09h.
  if (c < 0x80) return static_cast<std::uint8_t>(c);
  if (c == kDeleteGlyph) return 0x7F;
  // Starts at 1 because entry 0 is the space, which has already been answered as 20h.
  for (std::size_t i = 1; i < kLowGlyphs.size(); ++i) {
    if (kLowGlyphs[i] == c) return static_cast<std::uint8_t>(i);
  }
  for (std::size_t i = 0; i < kHighGlyphs.size(); ++i) {
    if (kHighGlyphs[i] == c) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

std::optional<std::string> utf8_to_cp437(std::string_view utf8) {
  const auto text = utf8_decode(utf8);
  if (!text) return std::nullopt;
  std::string out;
  out.reserve(text->size());
  for (char32_t c : *text) {
    const auto b = unicode_to_cp437(c);
    // One character outside the code page fails the whole text, so the caller never gets a
    // shortened or altered string.
    if (!b) return std::nullopt;
    out.push_back(static_cast<char>(*b));
  }
  return out;
}

std::string utf8_encode(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      // The lead byte carries the top bits and each following byte six more: U+00E9 becomes C3h
      // A9h.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The lead byte gives the sequence's length and first bits, then each following byte shifts in six
// more: E2h 82h ACh goes 2h, 82h, 20ACh. Malformed input anywhere gives nothing, not the part
// before it.
std::optional<std::u32string> utf8_decode(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    int extra;
    char32_t c;
    if (lead < 0x80) {
      extra = 0, c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07;
    } else {
      return std::nullopt;
    }
    if (i + static_cast<std::size_t>(extra) >= utf8.size()) return std::nullopt;  // cut short
    for (int k = 1; k <= extra; ++k) {
      const auto cont = static_cast<std::uint8_t>(utf8[i + k]);
      if ((cont & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (cont & 0x3F);
    }
    // The least value that needs each length, indexed by the number of following bytes. C1h 81h
    // would decode to 41h, below 80h, and is refused, so a character has a single accepted
    // spelling.
    constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;  // overlong, surrogate
    out.push_back(c);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

namespace {
// 80h-A5h upper-cased; from A6h on every byte stays.
constexpr std::uint8_t kUpperFrom80[] = {
    0x80, 0x9A, 0x45, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F,
    0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5};
}  // namespace

std::uint8_t cp437_upper(std::uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<std::uint8_t>(byte - 'a' + 'A');
  // The limit comes from the table's size, so adding entries extends the range without a change
  // here.
  if (byte >= 0x80 && byte < 0x80 + sizeof kUpperFrom80) return kUpperFrom80[byte - 0x80];
  return byte;
}

}  // namespace quillbox::platform
