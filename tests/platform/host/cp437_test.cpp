// Code page 437 to and from UTF-8.
#include <gtest/gtest.h>

#include "platform/host/cp437.h"
#include "platform/fault.h"

namespace quillbox::platform {
namespace {

TEST(Cp437, EveryByteButZeroSurvivesTheTripThroughUtf8) {
  // Zero is left out because it is shown as a space and would come back as 20h.
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const auto back = utf8_to_cp437(cp437_to_utf8(byte));
    ASSERT_TRUE(back.has_value()) << "byte " << b;
    EXPECT_EQ(*back, byte) << "byte " << b << " shown as " << cp437_to_utf8(byte);
  }
  EXPECT_EQ(cp437_to_utf8(std::string(1, '\0')), " ");
}

TEST(Cp437, GlyphsOfScreenSymbolsLettersAndFrames) {
  const struct {
    std::uint8_t byte;
    const char* utf8;
  } cases[] = {{0x01, "☺"}, {0x0D, "♪"}, {0x1F, "▼"}, {0x41, "A"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x82, "é"},
               {0xB3, "│"}, {0xC9, "╔"}, {0xCD, "═"}, {0xDB, "█"}, {0xE1, "ß"}, {0xFE, "■"}, {0xFF, "\u00A0"}};
  for (const auto& c : cases) {
    EXPECT_EQ(cp437_to_utf8(std::string(1, static_cast<char>(c.byte))), c.utf8) << hex(c.byte, 2);
  }
}

// 0Dh goes out as ♪, but a plain carriage return also comes in as 0Dh, so two texts lead to the
// same byte.
TEST(Cp437, AsciiControlsStandForThemselvesOnTheWayIn) {
  EXPECT_EQ(utf8_to_cp437("A\r\n\x1A"), std::optional<std::string>("A\r\n\x1A"));
  EXPECT_EQ(utf8_to_cp437("CAFÉ.TXT"), std::optional<std::string>("CAF\x90.TXT"));
}

TEST(Cp437, UnmappableOrMalformedTextIsRefused) {
  // The first two are sound UTF-8 with no place in the code page. The rest are malformed: a lone
  // lead byte, an overlong slash, a surrogate, a stray FFh after a good letter, and a three-byte
  // sequence cut short.
  for (const char* bad : {"€", "日本", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "a\xFF", "\xE2\x94"}) {
    EXPECT_FALSE(utf8_to_cp437(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace quillbox::platform
