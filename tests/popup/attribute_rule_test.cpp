/*
 * Checks attribute_rule against a table of foreground and background pairs, blinking ones
 * included.
 */
#include <gtest/gtest.h>

#include "popup/attribute_rule.h"

namespace quillbox::program {
namespace {

TEST(AttributeRule, ColourPairsToAttributeBytes) {
  struct Case {
    int foreground, background;
    std::uint8_t attribute;
  };
  // Foregrounds from 16 up blink too: 20 on 1 gives 4 + 1 * 16 + 128 = 0x94.
  const Case cases[] = {
      {0, 1, 16},   {15, 1, 31},   {12, 1, 28},  {1, 0, 1},    {0, 9, 144},  // background 8-15 blinks
      {14, 2, 46},  {16, 0, 128},  {31, 7, 255}, {20, 1, 0x94}, {15, 0, 15}, {0, 7, 0x70},
  };
  for (const auto& c : cases)
    EXPECT_EQ(attribute_rule(c.foreground, c.background), c.attribute) << c.foreground << " on " << c.background;
}

}  // namespace
}  // namespace quillbox::program
