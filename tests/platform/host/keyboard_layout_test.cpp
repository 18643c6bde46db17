// The host's keyboard layout, alone and through the BIOS into key words.
#include <gtest/gtest.h>

#include "platform/bios/bios_fixture.h"
#include "platform/assembly/harness.h"
#include "platform/host/keyboard_layout.h"

namespace quillbox::platform {
namespace {

TEST(KeyboardLayout, ChordPressesInOrderAndReleasesInReverse) {
  // A release is the press code with bit 7 set: F1 goes down as 0x3B and up as 0xBB, and lshift,
  // pressed first as 0x2A, comes up last as 0xAA.
  EXPECT_EQ(chord_codes("lshift+rshift+f1"), (ScanCodes{0x2A, 0x36, 0x3B, 0xBB, 0xB6, 0xAA}));
  // The E0 prefix goes before the release as well as the press and stays unchanged; only the byte
  // after it gains bit 7, so 0x48 becomes 0xC8.
  EXPECT_EQ(chord_codes("rctrl+up"), (ScanCodes{0xE0, 0x1D, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0x9D}));
  EXPECT_EQ(chord_codes("Alt+F1"), (ScanCodes{0x38, 0x3B, 0xBB, 0xB8}));
  EXPECT_EQ(chord_codes("break"), (ScanCodes{0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D}));
  // One bad part makes the whole chord fail, even after a good one as in "alt+".
  for (const char* bad : {"", "f13", "alt+", "hyper", "ctrl++", "f0"}) EXPECT_FALSE(chord_codes(bad)) << bad;
}

TEST(KeyboardLayout, ChordsBecomeTheKeyWordsOfAPcBios) {
  // The high byte is mostly the scan code and the low byte the character: ctrl+a keeps 0x1E but
  // gives 0x01.
  const struct {
    const char* chord;
    std::uint16_t key_word;
  } cases[] = {{"a", 0x1E61},        {"shift+a", 0x1E41},     {"rshift+a", 0x1E41},  {"ctrl+a", 0x1E01},
               {"alt+x", 0x2D00},    {"f1", 0x3B00},          {"shift+f1", 0x5400},  {"ctrl+f1", 0x5E00},
               {"alt+f1", 0x6800},   {"alt+f12", 0x8C00},     {"ctrl+f11", 0x8900},  {"up", 0x48E0},
               {"kp8", 0x4800},      {"del", 0x53E0},         {"pgdn", 0x51E0},      {"enter", 0x1C0D},
               {"kpenter", 0xE00D},  {"esc", 0x011B},         {"tab", 0x0F09},       {"backspace", 0x0E08},
               {"space", 0x3920},    {"shift+/", 0x353F},     {"ralt+f1", 0x6800},   {"rctrl+f10", 0x6700},
               {"pause+b", 0x3062}};  // the pause sequence leaves no key and no prefix behind
  for (const auto& c : cases) {
    BiosMachine b;
    b.boot_polling();
    b.scan(*chord_codes(c.chord));
    // The assertion must stop the test here, since the next check indexes the first key.
    ASSERT_EQ(b.buffered().size(), 1u) << c.chord;
    EXPECT_EQ(b.buffered()[0], c.key_word) << c.chord << " gave " << hex(b.buffered()[0], 4);
    // The low four bits are the shift, Ctrl and Alt keys held down, so a lost release would show
    // here.
    EXPECT_EQ(b.bda8(bios::kShiftFlags) & 0x0F, 0) << c.chord;
  }
}

TEST(KeyboardLayout, TypedTextArrivesAsItsCharacters) {
  BiosMachine b;
  b.boot_reading(0x00);
  Harness h(b.m);
  h.type("aZ!~ é╔\r");
  std::string got;
  for (std::uint16_t w : b.keys_read) got.push_back(static_cast<char>(w & 0xFF));
  // These are the code page 437 bytes of é and ╔.
  EXPECT_EQ(got, std::string("aZ!~ \x82\xC9\r"));
  EXPECT_EQ(b.bda8(bios::kShiftFlags) & 0x0F, 0);
  EXPECT_THROW(h.type("€"), std::invalid_argument);
  EXPECT_THROW(h.press("ctrl+nothing"), std::invalid_argument);
}

}  // namespace
}  // namespace quillbox::platform
