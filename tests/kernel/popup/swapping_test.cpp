// Swapping: while the program sleeps only the resident part stays in conventional memory; the
// memory-fill utility, started afterwards over the freed region, must find its pattern intact
// after any number of pop-ups, and each pop-up must find the program's own state intact.
#include <fstream>

#include "kernel/kernel_fixture.h"
#include "platform/dos/services/dos.h"

namespace quillbox::kernel::testing {
namespace {

constexpr std::uint16_t kMarkerOffset = 0x3000;  // in POPTEST's data segment

class Swapping : public KernelFixture {
 protected:
  // At the first pop-up the program leaves a marker in its data segment; every later pop-up
  // checks it is still there and counts the ones that found it.
  void check_program_state_at_every_popup() {
    on_popup_ = [this](Popup& p) {
      auto& mem = p.m.memory();
      const std::uint32_t marker = 0xC0FFEE00u + 1;
      if (popups_.size() == 1) {
        mem.write32(p.entry.data_segment, kMarkerOffset, marker);
      } else if (mem.read32(p.entry.data_segment, kMarkerOffset) == marker) {
        ++intact_;
      }
      wait_for_key(p.m);
    };
  }
  void popups(int n) {
    for (int i = 0; i < n; ++i) {
      press("alt+f1");
      ticks(1);
      press("esc");
      ticks(1);
    }
  }
  std::uintmax_t file_size(const char* name) { return std::filesystem::file_size(drive_ / name); }

  int intact_ = 0;
};

TEST_F(Swapping, WithExpandedMemoryOnlyTheResidentPartStaysAndFillmemSeesNoChange) {
  settings_.ems_pages = 64;
  boot();
  go_resident();
  EXPECT_EQ(mcb_size(kernel_psp()), layout::kResidentParagraphsEms);
  EXPECT_NEAR(layout::kResidentParagraphsEms * 16 / 1024.0, 9.2, 0.05);
  check_program_state_at_every_popup();
  command("FILLMEM");
  ASSERT_TRUE(screen_shows("FILLMEM:"));
  popups(200);
  ASSERT_EQ(popups_.size(), 200u);
  EXPECT_EQ(intact_, 199);
  type("x");
  EXPECT_TRUE(screen_shows("0 bytes changed"));
}

TEST_F(Swapping, WithDiskFilesOnlyTheResidentPartStaysAndFillmemSeesNoChange) {
  boot();
  go_resident("swap=C:\\");
  ASSERT_EQ(poptest_said_.at(0), "disk swapping 0");
  EXPECT_EQ(mcb_size(kernel_psp()), layout::kResidentParagraphsDisk);
  EXPECT_NEAR(layout::kResidentParagraphsDisk * 16 / 1024.0, 9.6, 0.05);
  const std::uintmax_t p_bytes = 16u * (layout::kWholeParagraphs - layout::kResidentParagraphsDisk);
  EXPECT_EQ(file_size("SR01"), p_bytes);  // the program image
  check_program_state_at_every_popup();
  command("FILLMEM");
  popups(200);
  ASSERT_EQ(popups_.size(), 200u);
  EXPECT_EQ(intact_, 199);
  EXPECT_EQ(file_size("SR00"), p_bytes);
  EXPECT_EQ(file_size("SR01"), p_bytes);
  type("x");
  EXPECT_TRUE(screen_shows("0 bytes changed"));
}

TEST_F(Swapping, SwapFileNamesSkipExistingFilesAndAMissingDirectoryGivesStatus10) {
  { std::ofstream(drive_ / "SR00") << "old"; }
  { std::ofstream(drive_ / "SR01") << "old"; }
  std::filesystem::create_directories(drive_ / "SWAP");
  boot();
  command("POPTEST swap=C:\\NOWHERE id=1");
  EXPECT_EQ(poptest_said_.back().rfind("disk swapping 10", 0), 0u) << poptest_said_.back();
  command("REMOVE");  // that copy stayed resident whole
  go_resident("swap=C: id=2");
  EXPECT_TRUE(std::filesystem::exists(drive_ / "SR02"));
  EXPECT_TRUE(std::filesystem::exists(drive_ / "SR03"));
  EXPECT_EQ(file_size("SR03"), 16u * (layout::kWholeParagraphs - layout::kResidentParagraphsDisk));
  EXPECT_EQ(file_size("SR00"), 3u);
  command("REMOVE");
  EXPECT_FALSE(std::filesystem::exists(drive_ / "SR02"));
  EXPECT_FALSE(std::filesystem::exists(drive_ / "SR03"));
  EXPECT_TRUE(std::filesystem::exists(drive_ / "SR00"));
}

TEST_F(Swapping, ManagerAnsweringBusyIsAskedAgain) {
  settings_.ems_pages = 64;
  boot();
  ASSERT_NE(ems(), nullptr);
  go_resident();
  check_program_state_at_every_popup();
  popups(1);
  ems()->answer_busy(5);
  popups(1);
  ASSERT_EQ(popups_.size(), 2u);
  EXPECT_EQ(intact_, 1);
}

TEST_F(Swapping, RemovalReleasesTheExpandedMemory) {
  settings_.ems_pages = 64;
  boot();
  ASSERT_NE(ems(), nullptr);
  const int free_before = ems()->free_pages();
  go_resident();
  EXPECT_LT(ems()->free_pages(), free_before);
  command("REMOVE");
  EXPECT_EQ(ems()->free_pages(), free_before);
}

TEST_F(Swapping, BusyPopupWithDiskSwappingBuzzesAndGivesUp) {
  boot();
  go_resident("swap=C:\\");
  command("BUSY 30");
  m().pit().take_speaker_log();
  press("alt+f1");
  ticks(12);
  EXPECT_TRUE(popups_.empty());
  bool buzzed = false;
  for (const auto& e : m().pit().take_speaker_log()) buzzed |= e.describe().find("divisor 64250") != std::string::npos;
  EXPECT_TRUE(buzzed);
  ticks(30);
  EXPECT_TRUE(screen_shows("DOS was busy for"));
  // The hot key works again afterwards.
  press("alt+f1");
  ticks(1);
  EXPECT_EQ(popups_.size(), 1u);
}

TEST_F(Swapping, DriveNotReadyDuringADiskSwapShowsTheMessageAndLeavesNothingHooked) {
  boot();
  go_resident("swap=C:\\");
  const std::uint16_t kernel = kernel_psp();
  command("KEYWAIT");
  dos_of_pc().set_fault('C', platform::dos::FaultKind::NotReady);
  press("alt+f1");
  ticks(20);  // the pop-up, and the bell of the message
  EXPECT_TRUE(popups_.empty());
  EXPECT_TRUE(screen_shows("Error during swap with expanded memory or disk file."));
  EXPECT_TRUE(screen_shows("Attempting to terminate process."));
  EXPECT_FALSE(screen_shows("Abort, Retry, Fail?"));
  for (int v = 0; v < 256; ++v) EXPECT_NE(vector(static_cast<std::uint8_t>(v)).segment, kernel) << "vector " << v;
  EXPECT_FALSE(owns_memory(kernel));
  dos_of_pc().set_fault('C', platform::dos::FaultKind::None);
  command("ECHO alive");
  EXPECT_TRUE(screen_shows("alive"));
}

}  // namespace
}  // namespace quillbox::kernel::testing
