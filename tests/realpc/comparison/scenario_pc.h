// One scenario, two PCs: the same keys in the same order go to QX.EXE in DOSBox and to QX on a
// virtual station, and each side copies its screen at the same steps, so the test compares what
// the two drew cell for cell. The copies are of text memory on both sides (SNAP.COM in DOSBox,
// the machine's memory on the virtual PC): exact characters, attributes and cursor, with no
// renderer or character recognition between.
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/test_station.h"
#include "platform/assembly/settings.h"
#include "realpc/dosbox/dosbox_session.h"
#include "realpc/text_screen.h"

namespace quillbox::realpc_test {

// The time a key needs to reach DOSBox's PC and a pop-up to be drawn at the next timer tick at the
// fixed emulated speed; generous for a loaded machine. The virtual station lets as much time pass.
constexpr std::chrono::milliseconds kSettle{1500};

class ScenarioPc {
 public:
  virtual ~ScenarioPc() = default;
  // Printable text, typed as a user types it (Shift for capitals and the like).
  virtual void type(const std::string& text) = 0;
  // One chord by the virtual keyboard's names: "alt+q", "enter", "esc", "f10", "pgdn".
  virtual void press(const std::string& chord) = 0;
  // Time for the last key to take effect (a pop-up to come or go).
  virtual void settle() = 0;
  // SNAP T typed at the prompt, copied once it runs (the line typed, the cursor below it). With
  // `clock_next`, the steps after it read the clock (a form shows the time): the DOSBox side
  // makes sure the minute does not turn before they have run.
  virtual void snap_at_prompt(bool clock_next = false) = 0;
  // After settle(): a copy of whatever shows, a pop-up included (F12 to SNAP in DOSBox).
  virtual void snap_screen() = 0;
  // Until the message file S:\name has been written whole (ends with its end-of-file mark).
  virtual void wait_for_message_file(const std::string& name) = 0;

  // Typed and entered.
  void command(const std::string& line) {
    type(line);
    press("enter");
  }
};

// The xdotool key names for a chord ("alt+pgdn" -> "alt+Next"); throws std::invalid_argument for
// a key it does not know.
std::string xdotool_chord(const std::string& chord);

// The DOSBox side; SNAP.COM must be resident. The screens come from take_snapshots() at the end.
class DosBoxPc : public ScenarioPc {
 public:
  explicit DosBoxPc(DosBoxSession& session) : dos_(session) {}
  void type(const std::string& text) override { dos_.type(text); }
  void press(const std::string& chord) override { dos_.key(xdotool_chord(chord)); }
  void settle() override;
  void snap_at_prompt(bool clock_next) override;
  void snap_screen() override;
  void wait_for_message_file(const std::string& name) override;

  // The date and time that the steps after snap_at_prompt(true) saw, to the minute (seconds 0).
  const std::optional<platform::ClockStart>& clock() const { return clock_; }

 private:
  DosBoxSession& dos_;
  std::optional<platform::ClockStart> clock_;
};

// The virtual side: a station whose C: holds copies of `drive_c_files` (QX.CFG, ...), whose S: is
// `shared`, and whose clock starts at `clock`; its SNAP copies the screen as SNAP.COM does.
class MirrorStation : public ScenarioPc {
 public:
  // `programs`: more programs its DOS can start, beside the station's and SNAP; without
  // `expanded_memory` the PC has no expanded-memory driver, and QX swaps to disk.
  MirrorStation(const std::vector<std::filesystem::path>& drive_c_files, const std::filesystem::path& shared,
                platform::ClockStart clock, std::vector<platform::dos::BuiltinProgram> programs = {}, bool expanded_memory = true);
  // A timer tick before each key, as about that much time passes between two keys from xdotool.
  void type(const std::string& text) override;
  void press(const std::string& chord) override;
  void settle() override;
  void snap_at_prompt(bool) override { command("SNAP T"); }
  void snap_screen() override { snapshots_.push_back(read_text_screen(station_.machine().memory())); }
  void wait_for_message_file(const std::string&) override {}  // written before the machine is idle

  const std::vector<TextScreen>& snapshots() const { return snapshots_; }
  testing::TestStation& station() { return station_; }

 private:
  void run_snap(platform::Machine& m, const platform::dos::ProcessStart& start);

  testing::TestStation station_;
  std::vector<TextScreen> snapshots_;
};

// Empty when the two message files hold the same bytes; otherwise their sizes and the first line
// (CR LF ends a line) that differs, in UTF-8 on both sides.
std::string file_difference(const std::string& a_name, const std::string& a, const std::string& b_name, const std::string& b);

// A date and time in seconds on one scale (as if it were UTC), for arithmetic.
std::time_t seconds_of(const platform::ClockStart& clock);
// The start of the minute after `clock`'s (across hours, days, months and years).
platform::ClockStart next_minute(platform::ClockStart clock);

}  // namespace quillbox::realpc_test
