// QX.EXE in DOSBox against QX on the virtual station, end to end: the same configuration, the same
// messages on S:, the same keys, and DOSBox's own minute on the virtual clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "realpc/resident_size.h"
#include "realpc/comparison/station_comparison.h"
#include "station/commands/send_command.h"

namespace quillbox::realpc_test {
namespace {

constexpr char kSentFile[] = "CAROL.MSG";
constexpr int kReaderPromptLength = 6;  // " PgDn "
enum Copy { kPromptWithQx, kEmptyForm, kFilledForm, kAfterSending, kReaderPage, kAfterReading, kCopies };

// With QX resident, BOB sends CAROL a note with F10, reads his own messages with F1 and leaves
// with Esc; a copy of the screen after each step.
void send_and_read(ScenarioPc& pc) {
  scroll_everything_off(pc);
  pc.snap_at_prompt(true);  // kPromptWithQx; the form shows the time next
  pc.press("alt+q");
  pc.settle();
  pc.snap_screen();  // kEmptyForm
  pc.type("Dave Smith");
  pc.press("enter");
  pc.type("Initech");
  pc.press("enter");
  pc.type("5550001234");
  pc.press("enter");
  pc.type("y");  // URGENT, and on
  pc.press("space");  // Telephoned
  pc.press("enter");
  pc.press("enter");
  pc.press("space");  // Please Call
  for (int box = 3; box <= 6; ++box) pc.press("enter");
  pc.type("CAROL");
  pc.press("enter");
  pc.settle();
  pc.snap_screen();  // kFilledForm
  pc.press("f10");
  pc.wait_for_message_file(kSentFile);
  pc.settle();
  pc.snap_screen();  // kAfterSending
  pc.press("alt+q");
  pc.settle();
  pc.press("f1");
  pc.settle();
  pc.snap_screen();  // kReaderPage
  pc.press("esc");
  pc.settle();
  pc.snap_screen();  // kAfterReading
}

class QxAgainstTheVirtualStation : public StationComparison {
 protected:
  void SetUp() override {
    StationComparison::SetUp();
    if (IsSkipped()) return;
    if (std::string(QX_EXE).empty()) GTEST_SKIP() << "QX.EXE is not built (nasm or a 16-bit g++ missing)";
    std::ofstream(file("QX.CFG"), std::ios::binary) << kBobsConfiguration << "\x1A";
  }

  // ALICE's virtual station sends BOB a note on the shared directory, as `quillbox send` does.
  void send_to_bob() {
    std::ostringstream out, errors;
    const int status = station::run_send_command({"--to", "BOB", "--from", "Carol Jones", "--of", "Acme Ltd", "--phone", "5551234567",
                                                  "--urgent", "--telephoned", "--came-by", "--shared", shared_.path.string(), "--user",
                                                  "ALICE", "--clock", "1991-03-15 09:30:00"},
                                                 out, errors);
    ASSERT_EQ(status, station::kSent) << out.str() << errors.str();
  }

  testing::TempDirectory mirror_shared_;
};

TEST_F(QxAgainstTheVirtualStation, InstallSendAndReadGiveTheSameScreensAndTheSameRecord) {
  DosBoxSession dos({QX_EXE, SNAP_COM, file("QX.CFG"), file(kScrollFile)}, {"SNAP", "MEM > MEM0.TXT", "QX"}, shared_.path);
  ASSERT_TRUE(dos.wait_until_ready());
  // While DOSBox runs, as a peer would: DOSBox opens a file created on the host after it started.
  send_to_bob();
  fs::copy(shared_.path, mirror_shared_.path);
  DosBoxPc real(dos);
  send_and_read(real);
  ASSERT_TRUE(dos.run_at_prompt("MEM > MEM1.TXT"));
  const auto dosbox_screens = dos.take_snapshots();
  ASSERT_TRUE(real.clock());
  MirrorStation mirror({file("QX.CFG"), file(kScrollFile)}, mirror_shared_.path, *real.clock());
  mirror.command("QX");
  send_and_read(mirror);

  // Resident: free memory down by the resident unit only.
  expect_mem_drop_is_the_resident_unit(dos.read_file("MEM0.TXT"), dos.read_file("MEM1.TXT"), QX_EXE);

  ASSERT_EQ(dosbox_screens.size(), static_cast<std::size_t>(kCopies));
  // F1 in DOSBox showed the virtual station's note, and Esc gave the prompt back as it was.
  EXPECT_NE(dosbox_screens[kReaderPage].text().find("From: Carol Jones"), std::string::npos) << dosbox_screens[kReaderPage].text();
  expect_same_screen("after sending", dosbox_screens[kAfterSending], "after reading", dosbox_screens[kAfterReading], "DOSBox");
  // The record DOSBox appended is the virtual station's, byte for byte.
  const std::string record = testing::read_bytes(shared_.path / kSentFile);
  EXPECT_NE(record.find("From: Dave Smith"), std::string::npos) << record;
  const std::string difference = file_difference("DOSBox", record, "virtual", testing::read_bytes(mirror_shared_.path / kSentFile));
  EXPECT_TRUE(difference.empty()) << difference;
  // Every screen, cell for cell. The reader redraws its " PgDn " prompt at every poll for a key,
  // so a copy taken at a moment of DOSBox's choosing finds the cursor anywhere along it, where
  // the virtual station's copy, taken when the machine is idle, finds it just after it.
  std::vector<TextScreen> dosbox_cells = dosbox_screens;
  ASSERT_EQ(mirror.snapshots().size(), dosbox_cells.size());
  TextScreen& reader = dosbox_cells[kReaderPage];
  const TextScreen& virtual_reader = mirror.snapshots()[kReaderPage];
  EXPECT_EQ(reader.cursor_row, virtual_reader.cursor_row);
  EXPECT_LE(reader.cursor_column, virtual_reader.cursor_column);
  EXPECT_GE(reader.cursor_column + kReaderPromptLength, virtual_reader.cursor_column);
  reader.cursor_column = virtual_reader.cursor_column;
  expect_same_screens(dosbox_cells, mirror.snapshots());
}

}  // namespace
}  // namespace quillbox::realpc_test
