// Going resident, a second copy, removal through the kernel interrupt, and the installation
// that cannot pop up.
#include "kernel/kernel_fixture.h"

namespace quillbox::kernel::testing {
namespace {

constexpr std::uint8_t kHookedWhileAsleep[] = {0x08, 0x09, 0x13, 0x25, 0x26, 0x28, 0x20, 0x05, 0x21, 0x16, 0x15, 0x66};

class Residency : public KernelFixture {};

TEST_F(Residency, GoesResidentKeepingItsSizeWithVectorsIntoTheKernelAndChainsToThePreviousHandlers) {
  boot();
  go_resident();
  ASSERT_NE(kernel_psp(), 0);
  EXPECT_TRUE(poptest_said_.empty()) << poptest_said_.front();
  EXPECT_EQ(mcb_size(kernel_psp()), layout::kWholeParagraphs);  // no swapping: resident whole
  for (std::uint8_t v : kHookedWhileAsleep) {
    EXPECT_EQ(vector(v).segment, kernel_psp()) << "vector " << std::hex << int(v);
  }
  // The previous timer handler still counts ticks, and keys still reach the prompt.
  const std::uint32_t before = m().memory().read32(0x40, platform::bios::kTickCount);
  ticks(5);
  EXPECT_EQ(m().memory().read32(0x40, platform::bios::kTickCount), before + 5);
  command("MEM");
  EXPECT_TRUE(screen_shows("bytes free")) << row(1);
  command("ECHO still here");
  EXPECT_TRUE(screen_shows("still here"));
}

TEST_F(Residency, MemShowsTheResidentBlockTakenFromFreeMemory) {
  boot();
  const std::uint32_t free_before = dos_of_pc().arena().total_free();
  go_resident();
  const std::uint32_t free_after = dos_of_pc().arena().total_free();
  // The kept block and the environment DOS gave the process, each with its memory control block.
  std::uint32_t kept = 0;
  for (const auto& b : dos_of_pc().arena().blocks()) {
    if (b.owner == kernel_psp()) kept += b.paragraphs + 1u;
  }
  EXPECT_EQ(free_before - free_after, kept);
  EXPECT_GE(kept, layout::kWholeParagraphs);
}

TEST_F(Residency, SecondCopyFindsTheFirstAndHooksAndKeepsNothing) {
  boot();
  go_resident();
  const std::uint16_t first = kernel_psp();
  const MachineSnapshot before = snapshot();
  command("POPTEST");
  ASSERT_FALSE(poptest_said_.empty());
  EXPECT_EQ(poptest_said_.back(), "check resident 1");
  const MachineSnapshot after = snapshot();
  EXPECT_EQ(after.vectors, before.vectors);
  EXPECT_EQ(after.blocks, before.blocks);
  // Another id is not recognised.
  command("POPTEST id=7 check");
  EXPECT_EQ(poptest_said_.back(), "check resident 0");
  EXPECT_EQ(vector(0x66).segment, first);
}

TEST_F(Residency, RemovalPrintsTheNoticeFreesTheKernelAndPutsTheLoadTimeVectorsBack) {
  boot();
  std::vector<FarPtr> load_time;
  for (std::uint8_t v : kHookedWhileAsleep) load_time.push_back(vector(v));
  const FarPtr ctrl_break = vector(0x1B);
  go_resident();
  const std::uint16_t kernel = kernel_psp();
  command("REMOVE");
  EXPECT_TRUE(screen_shows("POPTEST removed from memory.")) << row(1) << "\n" << row(2) << "\n" << row(3);
  EXPECT_FALSE(owns_memory(kernel));
  for (std::size_t i = 0; i < load_time.size(); ++i) {
    EXPECT_EQ(vector(kHookedWhileAsleep[i]), load_time[i]) << "vector " << std::hex << int(kHookedWhileAsleep[i]);
  }
  EXPECT_EQ(vector(0x1B), ctrl_break);
  // The copy is gone: a new one installs.
  go_resident();
  EXPECT_NE(vector(0x66).segment, 0);
  EXPECT_TRUE(owns_memory(kernel_psp()));
}

TEST_F(Residency, NoHotKeyReturnsStatus8AndLeavesNothingResident) {
  boot();
  const MachineSnapshot before = snapshot();
  command("POPTEST hot=0,0");
  ASSERT_FALSE(poptest_said_.empty());
  EXPECT_EQ(poptest_said_.back(), "Stay-Res Error 8");
  const MachineSnapshot after = snapshot();
  EXPECT_EQ(after.blocks, before.blocks);
  EXPECT_EQ(after.vectors, before.vectors);  // Ctrl-Break included
}

TEST_F(Residency, OlderDosIsRefusedWithItsMessageBeforeAnythingIsHooked) {
  settings_.dos_major = 2;
  settings_.dos_minor = 11;
  boot();
  const MachineSnapshot before = snapshot();
  command("POPTEST");
  ticks(20);  // the bell sounds for a while
  EXPECT_TRUE(screen_shows("DOS 3.00 or later required"));
  EXPECT_EQ(kernel_psp(), 0);  // the program's own start-up never ran
  EXPECT_EQ(snapshot().vectors, before.vectors);
  EXPECT_EQ(snapshot().blocks, before.blocks);
}

}  // namespace
}  // namespace quillbox::kernel::testing
