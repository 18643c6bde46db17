// The fixture of the tests that run one scenario on DOSBox and on the virtual station and compare
// what both show.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "realpc/comparison/scenario_pc.h"

namespace quillbox::realpc_test {

// Both sides start from the same screen by scrolling whatever was there off it: CLS cannot do
// that, since DOSBox 0.74 shows the prompt after CLS on row 2, not on row 1 as DOS does.
constexpr char kScrollFile[] = "SCROLL.TXT";
constexpr int kScrollLines = kRows - 1;

inline void scroll_everything_off(ScenarioPc& pc) { pc.command(std::string("TYPE ") + kScrollFile); }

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
    for (std::size_t i = 0; i < dosbox.size(); ++i)
      expect_same_screen("DOSBox", dosbox[i], "virtual", mirror[i], "copy " + std::to_string(i + 1));
  }
  static void expect_same_screen(const std::string& a_name, const TextScreen& a, const std::string& b_name, const TextScreen& b,
                                 const std::string& which) {
    const std::string difference = screen_difference(a_name, a, b_name, b);
    EXPECT_TRUE(difference.empty()) << which << ": " << difference;
  }

  testing::TempDirectory files_, shared_;
};

}  // namespace quillbox::realpc_test
