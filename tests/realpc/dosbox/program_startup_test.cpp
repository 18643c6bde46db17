// The message program's start-up on a real PC (QX.EXE in Debian's DOSBox): it reads QX.CFG
// from C:\ and draws its own install banner with the hot key the file names; without the file
// its configuration trap shows the missing file and ends the program at the next key.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "realpc/dosbox/dosbox_session.h"

namespace quillbox::realpc_test {
namespace {

constexpr auto kSettle = std::chrono::milliseconds(1500);  // a start-up to reach its wait for a key

class QxProgramStartUpInDosBox : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto missing = missing_dosbox_tools()) GTEST_SKIP() << *missing;
    if (std::string(QX_EXE).empty()) GTEST_SKIP() << "QX.EXE is not built (nasm or a 16-bit g++ missing)";
  }

  // Runs QX with `files` on C:, `keys` pressed while it runs (each after the settle
  // time: what waits for them comes at once), and returns the screen that SNAP copies once QX
  // has gone resident or ended.
  std::optional<TextScreen> screen_after_qx(const std::vector<fs::path>& files, const std::vector<std::string>& keys) {
    std::vector<fs::path> on_c{QX_EXE, SNAP_COM};
    on_c.insert(on_c.end(), files.begin(), files.end());
    DosBoxSession dos(on_c, {"SNAP", "QX", "SNAP T", "SNAP W"});
    for (const auto& k : keys) {
      std::this_thread::sleep_for(kSettle);
      dos.key(k);
    }
    if (!dos.wait_until_ready()) return std::nullopt;
    return text_screen_from_bytes(dos.read_file("SNAP1.SCR"));
  }

  fs::path configuration(const std::string& modifier, const std::string& key) {
    const fs::path cfg = dir_.path / "QX.CFG";
    std::ofstream(cfg, std::ios::binary) << "C:\\\r\nS:\\\r\n1\r\n4\r\nBOB\r\n" << modifier << "\r\n" << key << "\r\nn\r\n\x1A";
    return cfg;
  }

 private:
  test::ScratchDirectory dir_{"qx-program"};
};

TEST_F(QxProgramStartUpInDosBox, DrawsItsBannerWithTheHotKeyFromQxCfg) {
  const auto screen = screen_after_qx({configuration("ctr", "f3")}, {});
  ASSERT_TRUE(screen) << "no screen copy after QX";
  const std::string text = screen->text();
  EXPECT_NE(text.find("Quillbox 1.22"), std::string::npos) << text;
  EXPECT_NE(text.find("Your PopUp LAN Message System"), std::string::npos) << text;
  EXPECT_NE(text.find("Activate by pressing CTR/F3"), std::string::npos) << text;
}

TEST_F(QxProgramStartUpInDosBox, WithoutQxCfgShowsTheMissingFileAndEndsAtAKey) {
  const auto screen = screen_after_qx({}, {"Return"});
  ASSERT_TRUE(screen) << "no screen copy after QX";
  const std::string text = screen->text();
  EXPECT_NE(text.find("\\qx.cfg can not be found in your c:\\"), std::string::npos) << text;
  EXPECT_NE(text.find("Read *.DOC"), std::string::npos) << text;
  EXPECT_EQ(text.find("Activate by pressing"), std::string::npos) << text;
}

}  // namespace
}  // namespace quillbox::realpc_test
