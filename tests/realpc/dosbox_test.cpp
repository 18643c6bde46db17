// QX.EXE on a real PC (Debian's DOSBox): it goes resident at the prompt and keeps no more memory
// than its resident unit, the hot key pops the program (now the form's frame) up over the prompt
// through the kernel's own handlers and pop-up switch, and Esc puts the interrupted screen back
// cell for cell. The console services draw
// the same screen on the real PC as on the virtual one.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <thread>

#include "compose/form_layout.h"
#include "console/console_machine.h"
#include "realpc/console_scenario.h"
#include "realpc/dosbox_session.h"

namespace quillbox::realpc_test {
namespace {

using namespace std::chrono_literals;

// The time a key needs to reach the emulated PC and the pop-up to be drawn at the next timer
// tick (55 ms) at the fixed emulated speed; generous for a loaded machine.
constexpr auto kSettle = 1500ms;
// What the program's layout gives as its resident size on the virtual PC, and the goal here.
constexpr double kVirtualResidentKbEms = 9.2, kVirtualResidentKbDisk = 9.6;
constexpr double kResidentGoalFactor = 1.5;

std::optional<int> free_conventional_kb(const std::string& mem_output) {
  std::smatch m;
  if (!std::regex_search(mem_output, m, std::regex(R"((\d+) Kb free conventional memory)"))) return std::nullopt;
  return std::stoi(m[1]);
}

// What QX.EXE keeps resident by its header: the process header and the resident unit, which
// ends where the program unit, the header's start, begins.
double header_resident_kb(const fs::path& exe) {
  std::ifstream in(exe, std::ios::binary);
  std::uint8_t h[32] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  const int code_segment = h[0x16] | (h[0x17] << 8);
  return (256 + 16 * code_segment) / 1024.0;
}

class QxInDosBox : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto missing = missing_dosbox_tools()) GTEST_SKIP() << *missing;
    if (std::string(QX_EXE).empty() || std::string(CONCHK_EXE).empty()) GTEST_SKIP() << "QX.EXE is not built (nasm or a 16-bit g++ missing)";
  }
};

TEST_F(QxInDosBox, GoesResidentPopsUpOnTheHotKeyAndPutsTheScreenBack) {
  DosBoxSession dos({QX_EXE, SNAP_COM}, {"SNAP", "MEM > MEM0.TXT", "QX", "MEM > MEM1.TXT"});
  ASSERT_TRUE(dos.wait_until_ready());

  // Resident: the install message, and free memory down by QX's image only.
  const auto before_kb = free_conventional_kb(dos.read_file("MEM0.TXT"));
  const auto after_kb = free_conventional_kb(dos.read_file("MEM1.TXT"));
  ASSERT_TRUE(before_kb && after_kb) << dos.read_file("MEM0.TXT") << dos.read_file("MEM1.TXT");
  const int mem_kb = *before_kb - *after_kb;
  const double resident_kb = header_resident_kb(QX_EXE);
  std::printf("QX resident size by MEM with expanded memory: %d KB (%.1f KB by its header); the virtual PC's layout: %.1f KB "
              "(goal %.1f KB), %.1f KB with disk swapping\n",
              mem_kb, resident_kb, kVirtualResidentKbEms, kResidentGoalFactor * kVirtualResidentKbEms, kVirtualResidentKbDisk);
  EXPECT_NEAR(mem_kb, resident_kb, 1.0);  // MEM counts whole KB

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

  bool banner_after_qx = false;
  for (int row = 0; row + 1 < kRows; ++row)
    banner_after_qx |= prompt.line(row) == "C:\\>QX" && prompt.line(row + 1) == "Quillbox kernel resident. Hot key: ALT/Q";
  EXPECT_TRUE(banner_after_qx) << prompt.text();

  // The pop-up: the form's frame with its title, fixed texts and hint line; nothing else touched.
  using namespace compose;
  const auto in_window = [](int row, int column) {
    return row >= kWindowTop - 1 && row <= kWindowBottom - 1 && column >= kWindowLeft - 1 && column <= kWindowRight - 1;
  };
  EXPECT_EQ(popup.character(kWindowTop - 1, kWindowLeft - 1), 0xC9) << popup.text();
  EXPECT_EQ(popup.character(kWindowBottom - 1, kWindowRight - 1), 0xBC) << popup.text();
  EXPECT_EQ(popup.line(kWindowTop - 1).substr(kWindowLeft + 1, kWindowTitle.size()), kWindowTitle);
  for (int row = kFirstLayoutRow; row < kWindowBottom && row < kHintPosition.row; ++row) {
    const std::string_view text = kLayoutTable[static_cast<std::size_t>(row - kFirstLayoutRow)];
    EXPECT_EQ(popup.line(row - 1).substr(kWindowLeft + 1, text.size()), text) << "row " << row << "\n" << popup.text();
  }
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
