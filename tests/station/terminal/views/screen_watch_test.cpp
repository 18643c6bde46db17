// The station looks at the PC's screen every tick and captures it only when the watch says it
// may have changed: every store that can change what shows must be seen, and nothing else.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "station/terminal/views/screen_watch.h"

namespace quillbox::station {
namespace {

TEST(ScreenWatch, SeesEveryStoreThatCanChangeTheScreenAndNothingElse) {
  struct Case {
    const char* what;
    std::uint32_t linear;
    bool shows;
  };
  const Case cases[] = {
      {"a character on the colour page", 0xB8000 + 2 * 81, true},
      {"an attribute on the last colour page", 0xBBFFF, true},
      {"a character on the monochrome page", 0xB0000 + 160, true},
      {"the cursor position", 0x450, true},
      {"the cursor shape", 0x460, true},
      {"the video mode", 0x449, true},
      {"the BIOS tick count", 0x46C, false},
      {"a program's data", 0x20000, false},
      {"memory after the colour pages", 0xBC000, false},
  };
  for (const Case& c : cases) {
    platform::Machine m{platform::MachineSettings{}};
    ScreenWatch watch;
    EXPECT_TRUE(watch.changed(m)) << "the first look";
    EXPECT_FALSE(watch.changed(m)) << c.what << ": nothing stored";
    m.memory().write8(c.linear, 0x41);
    EXPECT_EQ(watch.changed(m), c.shows) << c.what;
    EXPECT_FALSE(watch.changed(m)) << c.what << ": seen once";
  }
}

}  // namespace
}  // namespace quillbox::station
