// DOSBox against the virtual station on the same keys: each side runs one scenario and copies its
// text memory at the same steps (SNAP.COM in DOSBox, the machine's memory on the virtual PC), and
// the copies must agree in every character, attribute and the cursor. Text memory rather than
// screenshots: it is exact, it needs no renderer on the virtual side, and SNAP.COM takes it inside a
// pop-up as well as at the prompt.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "realpc/scenario_pc.h"

namespace quillbox::realpc_test {
namespace {

using Scenario = std::function<void(ScenarioPc&)>;

// Both sides start from the same screen by scrolling whatever was there off it: CLS cannot do
// that, since DOSBox 0.74 shows the prompt after CLS on row 2, not on row 1 as DOS does.
constexpr char kScrollFile[] = "SCROLL.TXT";
constexpr int kScrollLines = kRows - 1;

void scroll_everything_off(ScenarioPc& pc) { pc.command(std::string("TYPE ") + kScrollFile); }

class StationComparison : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto missing = missing_dosbox_tools()) GTEST_SKIP() << *missing;
    if (std::string(SNAP_COM).empty()) GTEST_SKIP() << "SNAP.COM is not built (nasm missing)";
    std::string lines;
    for (int i = 0; i < kScrollLines; ++i) lines += "\r\n";
    std::ofstream(files_.path / kScrollFile, std::ios::binary) << lines;
  }

  // A file for both sides' C:.
  fs::path file(const std::string& name) const { return files_.path / name; }

  // Every copy of each side, in order, compared; the sides must have taken as many.
  static void expect_same_screens(const std::vector<TextScreen>& dosbox, const std::vector<TextScreen>& mirror) {
    ASSERT_EQ(dosbox.size(), mirror.size());
    for (std::size_t i = 0; i < dosbox.size(); ++i) {
      const std::string difference = screen_difference("DOSBox", dosbox[i], "virtual", mirror[i]);
      EXPECT_TRUE(difference.empty()) << "copy " << i + 1 << ": " << difference;
    }
  }

  testing::TempDirectory files_, shared_;
};

TEST_F(StationComparison, ThePromptAfterTheSameCommandsIsTheSameOnBothSides) {
  const Scenario scenario = [](ScenarioPc& pc) {
    scroll_everything_off(pc);
    pc.command("ECHO hello from both");
    pc.snap_at_prompt(true);
  };
  DosBoxSession dos({SNAP_COM, file(kScrollFile)}, {"SNAP"});
  ASSERT_TRUE(dos.wait_until_ready());
  DosBoxPc real(dos);
  scenario(real);
  const auto dosbox_screens = dos.take_snapshots();
  ASSERT_TRUE(real.clock());

  MirrorStation mirror({file(kScrollFile)}, shared_.path, *real.clock());
  scenario(mirror);
  expect_same_screens(dosbox_screens, mirror.snapshots());
}

}  // namespace
}  // namespace quillbox::realpc_test
