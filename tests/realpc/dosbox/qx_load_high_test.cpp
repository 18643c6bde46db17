// LH QX in DOSBox, which gives upper memory by default: the resident unit lives in an upper
// memory block and conventional memory keeps all it had; the program swaps in and out over
// FILL.COM in conventional memory as when loaded low, sends a note from there through the
// process in upper memory (its handle table), and REMOVE gives the upper block back.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <thread>

#include "compose/form_layout.h"
#include "realpc/dosbox/dosbox_session.h"
#include "realpc/resident_size.h"

namespace quillbox::realpc_test {
namespace {

using namespace std::chrono_literals;

constexpr auto kSwapSettle = 3000ms;  // a pop-up's swap at the fixed emulated speed, on a loaded machine

std::optional<int> free_upper_kb(const std::string& mem_output) {
  std::smatch m;
  if (!std::regex_search(mem_output, m, std::regex(R"((\d+) Kb free upper memory)"))) return std::nullopt;
  return std::stoi(m[1]);
}

struct MemFigures {
  int conventional_kb, upper_kb;
};

std::optional<MemFigures> figures(const std::string& mem_output) {
  const auto conventional = free_conventional_kb(mem_output);
  const auto upper = free_upper_kb(mem_output);
  if (!conventional || !upper) return std::nullopt;
  return MemFigures{*conventional, *upper};
}

// With expanded memory, with disk swapping, and with too little expanded memory for the swap
// (EMSHOG.COM took the rest), where QX decides for disk swapping as it does loaded low.
TEST(QxLoadedHighInDosBox, TheResidentUnitLivesInUpperMemoryPopsUpOverAProgramAndRemoveGivesItBack) {
  if (const auto missing = missing_dosbox_tools()) GTEST_SKIP() << *missing;
  if (std::string(QX_EXE).empty() || std::string(EMSHOG_COM).empty()) GTEST_SKIP() << "QX.EXE is not built (nasm or a 16-bit g++ missing)";
  test::ScratchDirectory scratch{"qx-cfg"};
  const fs::path configuration = scratch.path / "QX.CFG";
  std::ofstream(configuration, std::ios::binary) << kBobsConfiguration;
  const struct {
    const char* what;
    bool expanded_memory;
    const char* before_qx;
    bool swaps_to_disk;
  } cases[] = {
      {"expanded memory", true, "REM", false},
      {"disk swapping", false, "REM", true},
      {"too little expanded memory", true, "EMSHOG", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DosBoxSession dos({QX_EXE, SNAP_COM, FILL_COM, REMOVE_COM, EMSHOG_COM, configuration},
                      {"SNAP", c.before_qx, "MEM > MEM0.TXT", "LH QX", "MEM > MEM1.TXT", "FILL", "REMOVE > REMOVE.TXT", "MEM > MEM2.TXT"},
                      {}, DosBoxMachine{c.expanded_memory});
    ASSERT_TRUE(dos.wait_for_file("FILLED.TXT"));
    EXPECT_EQ(fs::exists(dos.drive_c() / "SR00") && fs::exists(dos.drive_c() / "SR01"), c.swaps_to_disk);
    dos.key("alt+q");
    std::this_thread::sleep_for(kSwapSettle);
    dos.key("F12");  // the pop-up over FILL
    dos.key("Escape");
    std::this_thread::sleep_for(kSwapSettle);
    dos.key("alt+q");
    std::this_thread::sleep_for(kSwapSettle);
    dos.key("Up");  // from the first field to "Send message to"
    dos.type("CAROL");
    dos.key("Return");
    dos.key("F10");
    EXPECT_TRUE(DosBoxSession::wait_until([&] { return fs::exists(dos.drive_s() / "CAROL.MSG"); })) << "F10 sent nothing";
    std::this_thread::sleep_for(kSwapSettle);
    dos.key("space");
    ASSERT_TRUE(dos.wait_until_ready());
    EXPECT_EQ(dos.read_file("FILL.TXT"), "intact");
    std::ifstream sent(dos.drive_s() / "CAROL.MSG", std::ios::binary);
    const std::string record{std::istreambuf_iterator<char>(sent), std::istreambuf_iterator<char>()};
    EXPECT_NE(record.find("BOB"), std::string::npos) << record;
    const auto shots = dos.take_snapshots();
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].character(compose::kWindowTop - 1, compose::kWindowLeft - 1), 0xC9) << shots[0].text();

    const auto before = figures(dos.read_file("MEM0.TXT"));
    const auto resident = figures(dos.read_file("MEM1.TXT"));
    const auto removed = figures(dos.read_file("MEM2.TXT"));
    ASSERT_TRUE(before && resident && removed) << dos.read_file("MEM0.TXT") << dos.read_file("MEM1.TXT");
    const double by_file = resident_kb_by_file(QX_EXE, !c.swaps_to_disk);
    std::printf("LH QX with %s: conventional memory %d KB free before, %d KB after; upper memory %d KB free before, %d KB "
                "after (%.1f KB resident by its file)\n",
                c.what, before->conventional_kb, resident->conventional_kb, before->upper_kb, resident->upper_kb, by_file);
    EXPECT_EQ(resident->conventional_kb, before->conventional_kb);
    EXPECT_NEAR(before->upper_kb - resident->upper_kb, by_file, 1.0);  // MEM counts whole KB
    EXPECT_EQ(dos.read_file("REMOVE.TXT"), "Quillbox removed from memory.");
    EXPECT_EQ(removed->conventional_kb, before->conventional_kb);
    EXPECT_EQ(removed->upper_kb, before->upper_kb);
    EXPECT_FALSE(fs::exists(dos.drive_c() / "SR00") || fs::exists(dos.drive_c() / "SR01"));
  }
}

// A start-up that ends after the move (here without QX.CFG: its trap shows the missing file and
// ends the program at a key) leaves no memory behind, low or high.
TEST(QxLoadedHighInDosBox, AStartUpThatEndsGivesBackAllItsMemory) {
  if (const auto missing = missing_dosbox_tools()) GTEST_SKIP() << *missing;
  if (std::string(QX_EXE).empty()) GTEST_SKIP() << "QX.EXE is not built (nasm or a 16-bit g++ missing)";
  DosBoxSession dos({QX_EXE}, {"MEM > MEM0.TXT", "LH QX", "MEM > MEM1.TXT"});
  ASSERT_TRUE(dos.wait_for_file("MEM0.TXT"));
  ASSERT_TRUE(DosBoxSession::wait_until([&] {
    dos.key("Return");
    return fs::exists(dos.drive_c() / "READY.TXT");
  }));
  const auto before = figures(dos.read_file("MEM0.TXT"));
  const auto after = figures(dos.read_file("MEM1.TXT"));
  ASSERT_TRUE(before && after) << dos.read_file("MEM0.TXT") << dos.read_file("MEM1.TXT");
  EXPECT_EQ(after->conventional_kb, before->conventional_kb);
  EXPECT_EQ(after->upper_kb, before->upper_kb);
}

}  // namespace
}  // namespace quillbox::realpc_test
