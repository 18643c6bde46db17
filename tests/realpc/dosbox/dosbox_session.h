// QX.EXE in Debian's DOSBox under a private Xvfb: drive C: is a temporary directory with QX.EXE,
// SNAP.COM and AUTOEXEC.BAT, drive S: another one or a directory the test gives; keys go to the
// DOSBox window through xdotool, screens come back exactly through SNAP.COM's copies of text
// memory.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "private_x_display.h"
#include "realpc/text_screen.h"
#include "scratch_directory.h"

namespace quillbox::realpc_test {

// QX.CFG for BOB: the hot key Alt+Q, a blue form, a red reader, no start-up tune.
constexpr char kBobsConfiguration[] = "C:\\\r\nS:\\\r\n1\r\n4\r\nBOB\r\nALT\r\nQ\r\nN\r\n";

namespace fs = std::filesystem;

// What is missing on this machine for the DOSBox tests, or nothing.
std::optional<std::string> missing_dosbox_tools();

// A child process of the test, ended (SIGTERM, then reaped) when the guard goes.
class ChildProcess {
 public:
  ChildProcess() = default;
  explicit ChildProcess(int pid) : pid_(pid) {}
  ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess() { end(); }
  bool running();
  void end();

 private:
  int pid_ = -1;
};

// What the emulated PC has beyond DOSBox's defaults.
struct DosBoxMachine {
  bool expanded_memory = true;  // DOSBox's own EMS driver
  std::string cycles;           // DOSBox's `cycles` setting ("max", "fixed 3000"); empty: its default
};

class DosBoxSession {
 public:
  // A failure bound for a loaded machine, not the time a step is expected to take.
  static constexpr std::chrono::seconds kWaitLimit{60};

  // Starts Xvfb and DOSBox with `files` copied to C: under their own names; AUTOEXEC.BAT holds
  // `autoexec` and then writes READY.TXT. S: is `drive_s`, or a directory of the session's own.
  DosBoxSession(const std::vector<fs::path>& files, const std::vector<std::string>& autoexec, const fs::path& drive_s = {},
                DosBoxMachine machine = {});
  DosBoxSession(const DosBoxSession&) = delete;
  DosBoxSession& operator=(const DosBoxSession&) = delete;

  const fs::path& drive_c() const { return drive_c_; }
  const fs::path& drive_s() const { return drive_s_; }

  // Waits for AUTOEXEC.BAT's last line.
  bool wait_until_ready() const { return wait_for_file("READY.TXT"); }
  // Waits for a file on C: (DOS names are upper case on the host too); false after `limit`.
  bool wait_for_file(const std::string& name, std::chrono::seconds limit = kWaitLimit) const;
  // Polls `done` until it holds; false after `limit`.
  static bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = kWaitLimit);
  // An xdotool key name ("alt+q", "F12", "Escape", "Return").
  void key(const std::string& name);
  void type(const std::string& text);
  // The time between two keys that key() and type() send: at the slowest processor speeds a
  // program takes longer for a key than a quick typist leaves it, and the BIOS's buffer fills.
  void set_key_delay(std::chrono::milliseconds delay) { key_delay_ = delay; }
  // Types `command` and Enter at the prompt, then waits until the command has finished (a
  // marker file written by the next command line).
  bool run_at_prompt(const std::string& command);
  // SNAP T at the prompt: once everything typed before has run, a copy of the screen (the
  // command line typed, the cursor below it). Returns DOS's date and time then, as
  // "YYYY-MM-DD HH:MM:SS", or nothing when SNAP did not answer in time.
  std::optional<std::string> snap_at_prompt();
  // Writes SNAP.COM's copies (SNAP W) and reads them, oldest first.
  std::vector<TextScreen> take_snapshots();
  std::string read_file(const std::string& name) const;
  // The background colour (0xRRGGBB) of text cell (row, column), 0-based, as the DOSBox window
  // shows it now: from the top row of the cell's pixels, above any character's glyph.
  std::optional<std::uint32_t> background_at(int row, int column);

 private:
  std::vector<std::string> dosbox_environment() const;
  void start_dosbox();
  void find_window();

  // Declared in the order they are made, so that a failed start ends what was started.
  test::ScratchDirectory root_dir_{"qx-dosbox"};
  fs::path root_, drive_c_, drive_s_;
  std::unique_ptr<test::PrivateXDisplay> x_;
  ChildProcess dosbox_;
  std::string display_;
  std::string window_;
  int markers_ = 0;
  std::chrono::milliseconds key_delay_{40};
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  std::optional<Geometry> window_geometry_;
};

}  // namespace quillbox::realpc_test
