// QX.EXE on a real PC (Debian's DOSBox): it goes resident at the prompt and keeps no more memory
// than its resident unit, the hot key pops the program's form up over the prompt through the
// kernel's own handlers and pop-up switch, and Esc puts the interrupted screen back cell for
// cell. The console services draw the same screen on the real PC as on the virtual one.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <thread>

#include "compose/form_layout.h"
#include "console/console_machine.h"
#include "realpc/scenarios/console_scenario.h"
#include "realpc/dosbox/dosbox_session.h"
#include "realpc/resident_size.h"

namespace quillbox::realpc_test {
namespace {

using namespace std::chrono_literals;

// The time a key needs to reach the emulated PC and the pop-up to be drawn at the next timer
// tick (55 ms) at the fixed emulated speed; generous for a loaded machine.
constexpr auto kSettle = 1500ms;
class QxInDosBox : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto missing = missing_dosbox_tools()) GTEST_SKIP() << *missing;
    if (std::string(QX_EXE).empty() || std::string(CONCHK_EXE).empty()) GTEST_SKIP() << "QX.EXE is not built (nasm or a 16-bit g++ missing)";
    std::ofstream(configuration_, std::ios::binary) << kBobsConfiguration;
  }

  // QX.CFG with the hot key Alt+Q and no start-up tune.
  test::ScratchDirectory scratch_{"qx-cfg"};
  fs::path configuration_ = scratch_.path / "QX.CFG";
};

TEST_F(QxInDosBox, GoesResidentPopsUpOnTheHotKeyAndPutsTheScreenBack) {
  DosBoxSession dos({QX_EXE, SNAP_COM, configuration_}, {"SNAP", "MEM > MEM0.TXT", "QX", "MEM > MEM1.TXT"});
  ASSERT_TRUE(dos.wait_until_ready());

  // Resident: the install message, and free memory down by QX's image only.
  expect_mem_drop_is_the_resident_unit(dos.read_file("MEM0.TXT"), dos.read_file("MEM1.TXT"), QX_EXE);

  dos.key("F12");  // the prompt
  dos.key("alt+q");
  std::this_thread::sleep_for(kSettle);
  dos.key("F12");  // the pop-up
  dos.key("Escape");
  std::this_thread::sleep_for(kSettle);
  dos.key("F12");  // the prompt again
  const auto shots = dos.take_snapshots();
  ASSERT_EQ(shots.size(), 3u);
  const TextScreen &prompt = shots[0], &popup = shots[1], &back = shots[2];

  // The pop-up: the form's frame with its title and hint line; nothing touched
  // outside the window and its shadow (one row below, two columns right).
  using namespace compose;
  const auto in_window = [](int row, int column) {
    return row >= kWindowTop - 1 && row <= kWindowBottom && column >= kWindowLeft - 1 && column <= kWindowRight + 1;
  };
  EXPECT_EQ(popup.character(kWindowTop - 1, kWindowLeft - 1), 0xC9) << popup.text();
  EXPECT_EQ(popup.character(kWindowBottom - 1, kWindowRight - 1), 0xBC) << popup.text();
  EXPECT_NE(popup.line(kWindowTop - 1).find(kWindowTitle), std::string::npos) << popup.text();
  EXPECT_EQ(popup.line(kHintPosition.row - 1).substr(kHintPosition.column - 1, kHintLine.size()), kHintLine);
  int changed_outside = 0;
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < kColumns; ++column)
      if (!in_window(row, column) && (popup.character(row, column) != prompt.character(row, column) ||
                                      popup.attribute(row, column) != prompt.attribute(row, column)))
        ++changed_outside;
  EXPECT_EQ(changed_outside, 0) << popup.text();

  // Esc: the prompt's screen and cursor exactly as they were.
  EXPECT_EQ(back.cells, prompt.cells) << back.text();
  EXPECT_EQ(back.cursor_row, prompt.cursor_row);
  EXPECT_EQ(back.cursor_column, prompt.cursor_column);
}

// FILL.COM fills its memory, which begins where QX's resident unit ends, and waits for a key;
// QX pops up over it and Esc ends the pop-up. With expanded memory and with disk swapping
// (DOSBox without EMS: the swap files in C:\), FILL then finds every byte as it left it, the
// screen is back, and REMOVE gives QX's memory back and takes its swap files away.
TEST_F(QxInDosBox, AProgramPoppedUpOverFindsItsMemoryIntactAndRemoveGivesTheMemoryBack) {
  for (const bool expanded_memory : {true, false}) {
    SCOPED_TRACE(expanded_memory ? "expanded memory" : "disk swapping");
    DosBoxSession dos({QX_EXE, SNAP_COM, FILL_COM, REMOVE_COM, configuration_},
                      {"SNAP", "MEM > MEM0.TXT", "QX", "MEM > MEM1.TXT", "FILL", "REMOVE > REMOVE.TXT", "MEM > MEM2.TXT"},
                      {}, DosBoxMachine{expanded_memory, {}});
    ASSERT_TRUE(dos.wait_for_file("FILLED.TXT"));
    const bool swap_files = fs::exists(dos.drive_c() / "SR00") && fs::exists(dos.drive_c() / "SR01");
    EXPECT_EQ(swap_files, !expanded_memory);
    const auto swap_time = expanded_memory ? kSettle : 2 * kSettle;
    dos.key("F12");  // FILL waiting
    dos.key("alt+q");
    std::this_thread::sleep_for(swap_time);
    dos.key("F12");  // the pop-up over it
    dos.key("Escape");
    std::this_thread::sleep_for(swap_time);
    dos.key("F12");  // FILL's screen again
    dos.key("space");
    ASSERT_TRUE(dos.wait_until_ready());
    EXPECT_EQ(dos.read_file("FILL.TXT"), "intact");

    const auto shots = dos.take_snapshots();
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(shots[1].character(compose::kWindowTop - 1, compose::kWindowLeft - 1), 0xC9) << shots[1].text();
    EXPECT_EQ(shots[2].cells, shots[0].cells) << shots[2].text();
    EXPECT_EQ(shots[2].cursor_row, shots[0].cursor_row);
    EXPECT_EQ(shots[2].cursor_column, shots[0].cursor_column);

    const auto before_kb = free_conventional_kb(dos.read_file("MEM0.TXT"));
    const auto resident_kb = free_conventional_kb(dos.read_file("MEM1.TXT"));
    const auto removed_kb = free_conventional_kb(dos.read_file("MEM2.TXT"));
    ASSERT_TRUE(before_kb && resident_kb && removed_kb);
    std::printf("QX resident size by MEM with %s: %d KB (%.1f KB by its file; the virtual PC's layout: %.1f KB)\n",
                expanded_memory ? "expanded memory" : "disk swapping", *before_kb - *resident_kb,
                resident_kb_by_file(QX_EXE, expanded_memory), expanded_memory ? kVirtualResidentKbEms : kVirtualResidentKbDisk);
    EXPECT_NEAR(*before_kb - *resident_kb, resident_kb_by_file(QX_EXE, expanded_memory), 1.0);  // MEM counts whole KB
    EXPECT_EQ(dos.read_file("REMOVE.TXT"), "Quillbox removed from memory.");
    EXPECT_EQ(*removed_kb, *before_kb);
    EXPECT_FALSE(fs::exists(dos.drive_c() / "SR00") || fs::exists(dos.drive_c() / "SR01"));
  }
}

TEST_F(QxInDosBox, ConsoleAndVideoServicesDrawTheSameScreenWriteTheSameFileAndFailAlikeAsOnTheVirtualPc) {
  console::testing::DosConsole virtual_pc;
  virtual_pc.run([&](console::Console& c) {
    draw_console_scenario(c);
    write_and_show_console_file(c);
    try {
      failing_stretch(c);
    } catch (const console::Failure& f) {
      show_failure(c, f.what());
    }
    constexpr std::uint16_t kFreeSegment = 0x7000;  // nothing of the virtual DOS lies there
    platform::Machine& m = virtual_pc.machine();
    m.memory().fill(kFreeSegment, 0, 0x10000, 0);
    draw_support_scenario(m, program::ProgramData(m.memory(), kFreeSegment));
  });
  const TextScreen expected = read_text_screen(virtual_pc.machine().memory());
  const auto expected_file = virtual_pc.file_bytes(kScenarioFile);
  ASSERT_TRUE(expected_file);
  ASSERT_EQ(expected.line(8).rfind("caught: cursor position", 0), 0u) << expected.text();

  DosBoxSession dos({CONCHK_EXE, SNAP_COM}, {"SNAP", "CONCHK"});
  ASSERT_TRUE(dos.wait_for_file("DRAWN.TXT")) << "CONCHK did not finish drawing";
  dos.key("F12");
  dos.key("Escape");  // CONCHK ends
  ASSERT_TRUE(dos.wait_until_ready());
  const auto shots = dos.take_snapshots();
  ASSERT_EQ(shots.size(), 1u);
  const std::string difference = screen_difference("real PC", shots[0], "virtual PC", expected);
  EXPECT_TRUE(difference.empty()) << difference;
  EXPECT_EQ(dos.read_file(kScenarioFile), *expected_file);
}

}  // namespace
}  // namespace quillbox::realpc_test
