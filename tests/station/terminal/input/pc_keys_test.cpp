// Host keys to PC scan codes: taps, held station modifiers and kitty presses and releases.
#include <gtest/gtest.h>

#include "station/terminal/input/pc_keys.h"

namespace quillbox::station {
namespace {

using platform::ScanCodes;

HostKey tap(std::string name, bool shift = false, bool ctrl = false, bool alt = false) {
  HostKey k{std::move(name)};
  k.shift = shift;
  k.ctrl = ctrl;
  k.alt = alt;
  return k;
}

TEST(PcKeys, TapsBecomeModifierMakesKeyAndBreaksInReverse) {
  PcKeys keys;
  EXPECT_EQ(keys.translate(tap("a")), (ScanCodes{0x1E, 0x9E}));
  EXPECT_EQ(keys.translate(tap("a", true)), (ScanCodes{0x2A, 0x1E, 0x9E, 0xAA}));
  EXPECT_EQ(keys.translate(tap("f1", false, false, true)), (ScanCodes{0x38, 0x3B, 0xBB, 0xB8}));
  EXPECT_EQ(keys.translate(tap("x", false, true)), (ScanCodes{0x1D, 0x2D, 0xAD, 0x9D}));
  EXPECT_EQ(keys.translate(tap("up")), (ScanCodes{0xE0, 0x48, 0xE0, 0xC8}));
  EXPECT_TRUE(keys.translate(tap("lshift")).empty());
  EXPECT_TRUE(keys.translate(tap("station")).empty());
}

TEST(PcKeys, HeldModifiersGiveBothShiftChordsOnceThenLetGo) {
  PcKeys keys;
  keys.hold("lshift");
  keys.hold("rshift");
  EXPECT_EQ(keys.translate(tap("f1")), (ScanCodes{0x2A, 0x36, 0x3B, 0xBB, 0xB6, 0xAA}));
  EXPECT_TRUE(keys.held().empty());
  EXPECT_EQ(keys.translate(tap("f1")), (ScanCodes{0x3B, 0xBB}));
}

// Characters beyond ASCII are typed as Alt and the code page 437 code on the keypad; one that
// code page 437 lacks types nothing and is counted.
TEST(PcKeys, CharactersAreTypedAsAltAndTheirCodeOnTheKeypad) {
  PcKeys keys;
  HostKey u_umlaut;
  u_umlaut.text = U'\u00FC';  // 129
  EXPECT_EQ(keys.translate(u_umlaut), (ScanCodes{0x38, 0x4F, 0xCF, 0x50, 0xD0, 0x49, 0xC9, 0xB8}));
  HostKey sharp_s;
  sharp_s.text = U'\u00DF';  // 225
  EXPECT_EQ(keys.translate(sharp_s), (ScanCodes{0x38, 0x50, 0xD0, 0x50, 0xD0, 0x4C, 0xCC, 0xB8}));
  HostKey released = u_umlaut;
  released.event = HostKey::Event::Release;
  EXPECT_TRUE(keys.translate(released).empty());
  EXPECT_EQ(keys.untypeable(), 0u);
  HostKey euro;
  euro.text = U'\u20AC';
  EXPECT_TRUE(keys.translate(euro).empty());
  EXPECT_EQ(keys.untypeable(), 1u);
}

TEST(PcKeys, KittyPressesAndReleasesArePassedAsTheyCome) {
  PcKeys keys;
  auto ev = [](std::string name, HostKey::Event e, bool shift = false) {
    HostKey k{std::move(name)};
    k.event = e;
    k.shift = shift;
    return k;
  };
  using E = HostKey::Event;
  EXPECT_EQ(keys.translate(ev("rshift", E::Press)), (ScanCodes{0x36}));
  EXPECT_EQ(keys.translate(ev("lshift", E::Press)), (ScanCodes{0x2A}));
  EXPECT_EQ(keys.translate(ev("f1", E::Press, true)), (ScanCodes{0x3B}));  // Shift is already down
  EXPECT_EQ(keys.translate(ev("f1", E::Release, true)), (ScanCodes{0xBB}));
  EXPECT_EQ(keys.translate(ev("lshift", E::Release)), (ScanCodes{0xAA}));
  EXPECT_EQ(keys.translate(ev("rshift", E::Release)), (ScanCodes{0xB6}));
  // A shifted press whose Shift key was never reported gets one for the length of the key.
  EXPECT_EQ(keys.translate(ev("a", E::Press, true)), (ScanCodes{0x2A, 0x1E}));
  EXPECT_EQ(keys.translate(ev("a", E::Release, true)), (ScanCodes{0x9E, 0xAA}));
}

}  // namespace
}  // namespace quillbox::station
