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

#include "realpc/station_comparison.h"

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

TEST_F(StationComparison, ThePromptAfterAResidentProgramAndTheConsoleOutputOfControlsAreTheSameOnBothSides) {
  const Scenario scenario = [](ScenarioPc& pc) {
    scroll_everything_off(pc);
    pc.command("SNAP");  // goes resident in DOSBox
    pc.command(std::string("TYPE ") + kControlsFile);
    pc.snap_at_prompt(true);
  };
  std::ofstream(file(kControlsFile), std::ios::binary) << kControls;
  DosBoxSession dos({SNAP_COM, file(kScrollFile), file(kControlsFile)}, {});
  ASSERT_TRUE(dos.wait_until_ready());
  DosBoxPc real(dos);
  scenario(real);
  const auto dosbox_screens = dos.take_snapshots();
  ASSERT_TRUE(real.clock());
  // DOSBox's clock follows the host's: SNAP T read it right if it is the host's minute, or close.
  const long minutes_off = (local_now() - seconds_of(*real.clock())) / 60;
  EXPECT_LE(std::abs(minutes_off), 2) << "DOSBox's clock as SNAP T read it is " << minutes_off << " minutes off the host's";

  MirrorStation mirror({file(kScrollFile), file(kControlsFile)}, shared_.path, *real.clock());
  scenario(mirror);
  expect_same_screens(dosbox_screens, mirror.snapshots());
}

}  // namespace
}  // namespace quillbox::realpc_test
