// The configuration words: normalisation in its fixed order, then the shift mask and the hot-key
// code, as one table from the words as written in the file.
#include <gtest/gtest.h>

#include "startup/configuration.h"
#include "startup/install_banner.h"

namespace quillbox::program {
namespace {

struct HotKeyCase {
  const char* modifier;
  const char* key;
  const char* shown_modifier;  // as the banner shows it
  const char* shown_key;
  std::uint16_t mask;
  std::uint16_t code;
};

const HotKeyCase kHotKeyCases[] = {
    // every accepted modifier spelling
    {"alt", "f1", "ALT", "F1", 8, 104},
    {"Alt", "f3", "ALT", "F3", 8, 106},
    {"ALT", "F10", "ALT", "F10", 8, 113},
    {"ctr", "x", "CTR", "x", 4, 45},
    {"Ctr", "F2", "CTR", "F2", 4, 95},
    {"CTR", "f12", "CTR", "F12", 4, 138},
    {"shf", "F11", "SHF", "F11", 3, 135},
    {"Shf", "f9", "SHF", "F9", 3, 92},
    {"SHF", "F1", "SHF", "F1", 3, 84},
    // odd mixtures stay as written and match nothing
    {"aLT", "F1", "aLT", "F1", 0, 0},
    {"ALt", "q", "ALt", "q", 0, 16},
    {"cTR", "F5", "cTR", "F5", 0, 0},
    {"sHF", "z", "sHF", "z", 0, 44},
    {"", "A", "", "A", 0, 30},
    // a valid modifier with a key outside the accepted words: the shift state alone
    {"ALT", "F13", "ALT", "F13", 8, 0},
    {"ALT", "F0", "ALT", "F0", 8, 0},
    {"CTR", "F01", "CTR", "F01", 4, 0},
    {"ALT", "", "ALT", "", 8, 0},
    {"ALT", "QQ", "ALT", "QQ", 8, 0},
    {"ALT", "1", "ALT", "1", 8, 0},
    // a letter whatever the modifier, either case, and not changed for the banner
    {"ALT", "m", "ALT", "m", 8, 50},
    {"SHF", "M", "SHF", "M", 3, 50},
    {"ctrl", "Q", "ctrl", "Q", 0, 16},
};

TEST(HotKeyTable, NormalisesTheWordsThenGivesMaskAndCode) {
  for (const auto& c : kHotKeyCases) {
    SCOPED_TRACE(std::string(c.modifier) + "/" + c.key);
    const std::string modifier = normalise_modifier(c.modifier);
    const std::string key = normalise_key(c.key);
    EXPECT_EQ(modifier, c.shown_modifier);
    EXPECT_EQ(key, c.shown_key);
    EXPECT_EQ(shift_mask_for(modifier), c.mask);
    EXPECT_EQ(hot_key_code_for(modifier, key), c.code);
  }
}

TEST(HotKeyTable, EveryFunctionKeyWithEveryModifier) {
  const std::uint16_t alt[] = {104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 139, 140};
  const std::uint16_t ctr[] = {94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 137, 138};
  const std::uint16_t shf[] = {84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 135, 136};
  for (int n = 1; n <= 12; ++n) {
    const std::string lower = "f" + std::to_string(n);
    const std::string key = normalise_key(lower);
    EXPECT_EQ(key, "F" + std::to_string(n));
    EXPECT_EQ(hot_key_code_for("ALT", key), alt[n - 1]) << key;
    EXPECT_EQ(hot_key_code_for("CTR", key), ctr[n - 1]) << key;
    EXPECT_EQ(hot_key_code_for("SHF", key), shf[n - 1]) << key;
    EXPECT_EQ(hot_key_code_for("alt", key), 0) << "an unnormalised modifier with " << key;
  }
}

TEST(HotKeyTable, EveryLetterInBothCases) {
  const std::uint16_t scan[] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  for (int i = 0; i < 26; ++i) {
    const std::string upper(1, static_cast<char>('A' + i)), lower(1, static_cast<char>('a' + i));
    EXPECT_EQ(hot_key_code_for("CTR", upper), scan[i]) << upper;
    EXPECT_EQ(hot_key_code_for("nothing", lower), scan[i]) << lower;
  }
  EXPECT_EQ(hot_key_code_for("ALT", "@"), 0);
  EXPECT_EQ(hot_key_code_for("ALT", "["), 0);
}

TEST(TuneSwitch, OnlyExactLowerCaseLettersChange) {
  const std::pair<const char*, const char*> cases[] = {
      {"y", "Y"}, {"n", "N"}, {"Y", "Y"}, {"N", "N"}, {"x", "x"}, {"", ""}, {"no", "no"}, {" n", " n"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(normalise_tune_switch(in), out) << '"' << in << '"';
}

TEST(ColourItem, WholeNumbersOnly) {
  EXPECT_EQ(colour_number("1"), 1);
  EXPECT_EQ(colour_number("15"), 15);
  EXPECT_EQ(colour_number("+7"), 7);
  EXPECT_EQ(colour_number("-1"), -1);
  EXPECT_EQ(colour_number("007"), 7);
  for (const char* bad : {"", "blue", "7x", "1.5", "+", "-", "40000", "0x1", " 3"}) {
    EXPECT_FALSE(colour_number(bad).has_value()) << '"' << bad << '"';
  }
}

TEST(BannerColumn, CentresWithHalvesToTheEvenColumn) {
  EXPECT_EQ(banner_column(13, 0), 54);  // "Quillbox 1.22"
  EXPECT_EQ(banner_column(29, 0), 46);  // "Your PopUp LAN Message System"
  EXPECT_EQ(banner_column(28, 1), 48);  // ALT/F1: 47.5 goes up to the even 48
  EXPECT_EQ(banner_column(29, 1), 47);  // CTR/F12
  EXPECT_EQ(banner_column(26, 1), 48);  // ALT/Q: 48.5 goes down to the even 48
  EXPECT_EQ(banner_column(14, 0), 54);  // 53.5 goes up to 54
  EXPECT_EQ(banner_column(12, 0), 54);  // 54.5 goes down to 54
}

}  // namespace
}  // namespace quillbox::program
