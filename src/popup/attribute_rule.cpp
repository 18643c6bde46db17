// The attribute rule: a colour pair to the attribute byte the screen-memory writers take.
#include "popup/attribute_rule.h"

namespace quillbox::program {

std::uint8_t attribute_rule(int foreground, int background) {
  constexpr int kBlinkingColours = 16;  // 16-31: the same colour blinking
  constexpr int kBlinkBackground = 8;   // adding it to the background sets bit 7
  if (foreground > 15) {
    foreground -= kBlinkingColours;
    background += kBlinkBackground;
  }
  return static_cast<std::uint8_t>(background * 16 + foreground);
}

}  // namespace quillbox::program
