// DOSBox against the virtual station on the same keys: each side runs one scenario and copies its
// text memory at the same steps (SNAP.COM in DOSBox, the machine's memory on the virtual PC), and
// the copies must agree in every character, attribute and the cursor. Text memory rather than
// screenshots: it is exact, it needs no renderer on the virtual side, and SNAP.COM takes it inside a
// pop-up as well as at the prompt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>

#include "core/program.h"
#include "realpc/scenarios/record_scenario.h"
#include "realpc/comparison/station_comparison.h"

namespace quillbox::realpc_test {
namespace {

using Scenario = std::function<void(ScenarioPc&)>;

// The host's local time on the scale of seconds_of().
std::time_t local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return timegm(&local);
}

// DOS's console output of control characters: tabs to every eighth column, a line longer than the
// screen wrapping, backspace, a carriage return alone, the bell (heard, not shown), and the end
// of the file at the end-of-file mark. A line feed alone is left out: DOSBox's console output
// starts the next line at column 1 there, where DOS, as the BIOS's teletype output (which does so
// in DOSBox too), keeps the column.
constexpr char kControlsFile[] = "CONTROLS.TXT";
const std::string kControls = "a\tb\tc\r\n12345678\tx\r\n" + std::string(100, 'w') +
                              "\r\nback\bspace\r\ncarriage\rX\r\nbell\x07end\r\nbefore\x1A" "after\r\n";

// The virtual station's DELCHK: the same record scenario run by the program's routines on the
// virtual PC, its data segment and transfer buffer in its own memory block.
platform::dos::BuiltinProgram virtual_delivery_check(std::optional<std::int16_t>& result) {
  constexpr auto kDataParagraphs = static_cast<std::uint16_t>((sizeof(program::DataSegmentLayout) + 15) / 16);
  constexpr std::uint16_t kTransferParagraphs = (60002 + 15) / 16;
  return {"DELCHK", 0x10 + kDataParagraphs + kTransferParagraphs, [&result](platform::Machine& m, const platform::dos::ProcessStart& start) {
            const auto data = static_cast<std::uint16_t>(start.psp + 0x10);
            program::Program p(m, {start.psp, 0, data, 0});
            p.console.initialise();
            result = deliver_a_note(p, static_cast<std::uint16_t>(data + kDataParagraphs));
          }};
}

// One DOSBox session for three comparisons: the prompt after a resident program (SNAP), DOS's
// console output of control characters, and the record that the program's sending routines,
// built for DOS (DELCHK.EXE), append with the date and time from DOS, against the same routines
// on the virtual station with DOSBox's minute.
TEST_F(StationComparison, ThePromptConsoleOutputAndSendingRoutinesGiveTheSameScreensAndRecordOnBothSides) {
  if (std::string(DELCHK_EXE).empty()) GTEST_SKIP() << "DELCHK.EXE is not built (nasm or a 16-bit g++ missing)";
  const Scenario scenario = [](ScenarioPc& pc) {
    scroll_everything_off(pc);
    pc.command("SNAP");  // goes resident in DOSBox
    pc.command(std::string("TYPE ") + kControlsFile);
    pc.snap_at_prompt(true);  // the note takes the time next
    pc.command("DELCHK");
    pc.snap_at_prompt();  // DELCHK has ended
  };
  std::ofstream(file(kControlsFile), std::ios::binary) << kControls;
  DosBoxSession dos({SNAP_COM, DELCHK_EXE, file(kScrollFile), file(kControlsFile)}, {});
  ASSERT_TRUE(dos.wait_until_ready());
  DosBoxPc real(dos);
  scenario(real);
  const auto dosbox_screens = dos.take_snapshots();
  ASSERT_TRUE(real.clock());
  // DOSBox's clock follows the host's: SNAP T read it right if it is the host's minute, or close.
  const long minutes_off = (local_now() - seconds_of(*real.clock())) / 60;
  EXPECT_LE(std::abs(minutes_off), 2) << "DOSBox's clock as SNAP T read it is " << minutes_off << " minutes off the host's";
  EXPECT_EQ(dos.read_file("DELCHK.TXT"), "0");

  std::optional<std::int16_t> result;
  MirrorStation mirror({file(kScrollFile), file(kControlsFile)}, shared_.path, *real.clock(), {virtual_delivery_check(result)});
  scenario(mirror);
  expect_same_screens(dosbox_screens, mirror.snapshots());
  EXPECT_EQ(result, 0);
  const std::string record = testing::read_bytes(dos.drive_s() / kRecordRecipientFile);
  EXPECT_NE(record.find("From: Dave Smith"), std::string::npos) << record;
  const std::string difference = file_difference("DOSBox", record, "virtual", testing::read_bytes(shared_.path / kRecordRecipientFile));
  EXPECT_TRUE(difference.empty()) << difference;
}

}  // namespace
}  // namespace quillbox::realpc_test
