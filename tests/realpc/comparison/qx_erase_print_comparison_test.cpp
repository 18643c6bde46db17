// QX.EXE in DOSBox against QX on the virtual station with disk swapping: F6 where there is no
// printer (DOSBox has none; the virtual station's is switched off), F5, and F10 to a recipient
// named like a device give the same screens, and F5 leaves the same message file. DOSBox's
// device chain lacks PRN, which it opens by name all the same.
#include <gtest/gtest.h>

#include <sstream>

#include "realpc/comparison/station_comparison.h"
#include "station/commands/send_command.h"

namespace quillbox::realpc_test {
namespace {

constexpr char kOwnFile[] = "BOB.MSG";
enum Copy { kPrompt, kForm, kAfterPrinting, kAfterErasing, kReaderAfterErasing, kAfterReading, kDeviceRefused, kCopies };

// With QX resident, BOB prints his messages with F6, erases them with F5, reads what is left
// with F1 and leaves with Esc, then sends to PRN with F10 (Up from the first field goes to
// "Send message to"); a copy of the screen after each step.
void print_erase_and_read(ScenarioPc& pc) {
  scroll_everything_off(pc);
  pc.snap_at_prompt(true);  // kPrompt; the form shows the time next
  pc.press("alt+q");
  pc.settle();
  pc.snap_screen();  // kForm
  pc.press("f6");
  pc.settle();
  pc.snap_screen();  // kAfterPrinting
  pc.press("alt+q");
  pc.settle();
  pc.press("f5");
  pc.wait_for_message_file(kOwnFile);
  pc.settle();
  pc.snap_screen();  // kAfterErasing
  pc.press("f1");
  pc.settle();
  pc.snap_screen();  // kReaderAfterErasing
  pc.press("esc");
  pc.settle();
  pc.snap_screen();  // kAfterReading
  pc.press("alt+q");
  pc.settle();
  pc.press("up");
  pc.type("PRN");
  pc.press("enter");
  pc.press("f10");
  pc.settle();
  pc.snap_screen();  // kDeviceRefused
  pc.press("space");
  pc.press("esc");
  pc.settle();
}

class QxEraseAndPrintAgainstTheVirtualStation : public StationComparison {
 protected:
  void SetUp() override {
    StationComparison::SetUp();
    if (IsSkipped()) return;
    if (std::string(QX_EXE).empty()) GTEST_SKIP() << "QX.EXE is not built (nasm or a 16-bit g++ missing)";
    std::ofstream(file("QX.CFG"), std::ios::binary) << kBobsConfiguration << "\x1A";
    std::ostringstream out, errors;
    const int status = station::run_send_command({"--to", "BOB", "--from", "Carol Jones", "--phone", "5551234567", "--telephoned",
                                                  "--shared", shared_.path.string(), "--user", "ALICE", "--clock", "1991-03-15 09:30:00"},
                                                 out, errors);
    ASSERT_EQ(status, station::kSent) << out.str() << errors.str();
    fs::copy(shared_.path, mirror_shared_.path);
  }

  testing::TempDirectory mirror_shared_;
};

TEST_F(QxEraseAndPrintAgainstTheVirtualStation, F6WithoutAPrinterF5AndADeviceRecipientGiveTheSameScreensAndFileWithDiskSwapping) {
  DosBoxSession dos({QX_EXE, SNAP_COM, file("QX.CFG"), file(kScrollFile)}, {"SNAP", "QX"}, shared_.path, DosBoxMachine{false});
  ASSERT_TRUE(dos.wait_until_ready());
  DosBoxPc real(dos);
  print_erase_and_read(real);
  const auto dosbox_screens = dos.take_snapshots();
  EXPECT_TRUE(fs::exists(dos.drive_c() / "SR00") && fs::exists(dos.drive_c() / "SR01")) << "QX swaps to disk";
  ASSERT_TRUE(real.clock());
  MirrorStation mirror({file("QX.CFG"), file(kScrollFile)}, mirror_shared_.path, *real.clock(), {}, false);
  mirror.station().machine().printer().set_state(platform::PrinterState::Offline);
  mirror.command("QX");
  print_erase_and_read(mirror);

  ASSERT_EQ(dosbox_screens.size(), static_cast<std::size_t>(kCopies));
  // F6 ended the pop-up: the prompt is back as after Esc.
  expect_same_screen("after F6", dosbox_screens[kAfterPrinting], "after Esc", dosbox_screens[kAfterReading], "DOSBox");
  EXPECT_NE(dosbox_screens[kDeviceRefused].text().find("BAD RECIPIENT NAME!"), std::string::npos) << dosbox_screens[kDeviceRefused].text();
  EXPECT_FALSE(fs::exists(shared_.path / "PRN.MSG"));
  const std::string erased = testing::read_bytes(shared_.path / kOwnFile);
  EXPECT_EQ(erased.find("Carol Jones"), std::string::npos) << erased;
  const std::string difference = file_difference("DOSBox", erased, "virtual", testing::read_bytes(mirror_shared_.path / kOwnFile));
  EXPECT_TRUE(difference.empty()) << difference;
  expect_same_screens(dosbox_screens, mirror.snapshots());
}

}  // namespace
}  // namespace quillbox::realpc_test
