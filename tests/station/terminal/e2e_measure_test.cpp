// Figures for the station's responsiveness, printed for the record (scripts/measure.sh runs these):
// a typed key to its echo through the whole station loop, and the hot key to the finished form in
// timer ticks with the host time it takes to draw. Only the tick count, which virtual time fixes,
// is held to a limit; host times are printed, never asserted.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/assembly/harness.h"
#include "platform/assembly/pc.h"
#include "station/prompt/e2e_tmux.h"
#include "station/prompt/station_programs.h"
#include "station/host/station_setup.h"
#include "station/terminal/terminal_station.h"

namespace quillbox::station::e2e {
namespace {

using Clock = std::chrono::steady_clock;

platform::MachineSettings default_station(const fs::path& home) {
  const StationLayout layout = default_layout(home, "ALICE", std::nullopt);
  create_station(layout);
  platform::MachineSettings s;
  s.clock = platform::ClockStart{1991, 3, 15, 9, 30, 0};
  s.drives['C'] = layout.drive_c;
  s.drives['S'] = layout.shared;
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The station loop on pipes instead of a terminal, in a thread of its own; the test types into
// one pipe and reads what the station draws from the other.
class PipedStation {
 public:
  explicit PipedStation(platform::MachineSettings settings) {
    if (pipe(to_station_) != 0 || pipe(from_station_) != 0) throw std::runtime_error("no pipe");
    thread_ = std::thread([this, settings] {
      platform::Pc pc(settings, station_registry());
      pc.boot();
      HostTerminal terminal(to_station_[0], from_station_[1]);
      run_terminal_station(pc, terminal);
    });
  }
  ~PipedStation() {
    close(to_station_[1]);  // the terminal goes away: the station ends
    while (read_some(std::chrono::milliseconds(100))) {
    }
    thread_.join();
    for (int fd : {to_station_[0], from_station_[0], from_station_[1]}) close(fd);
  }

  void type(const std::string& bytes) { (void)!write(to_station_[1], bytes.data(), bytes.size()); }
  // Reads what the station drew until `wanted` is among it; false after `limit`.
  bool read_until(const std::string& wanted, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = Clock::now() + limit;
    while (drawn_.find(wanted) == std::string::npos) {
      if (Clock::now() > end) return false;
      read_some(std::chrono::milliseconds(50));
    }
    return true;
  }
  // Reads until the station has drawn nothing for `quiet`.
  void read_until_quiet(std::chrono::milliseconds quiet) {
    while (read_some(quiet)) {
    }
  }
  void forget_drawn() { drawn_.clear(); }

 private:
  bool read_some(std::chrono::milliseconds wait) {
    pollfd p{from_station_[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    char buf[8192];
    const ssize_t n = read(from_station_[0], buf, sizeof buf);
    if (n <= 0) return false;
    drawn_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int to_station_[2] = {-1, -1};
  int from_station_[2] = {-1, -1};
  std::string drawn_;
  std::thread thread_;
};

TEST(StationFigures, KeyToItsEchoOnTheScreen) {
  ScratchDirectory scratch;
  PipedStation station(default_station(scratch.path));
  ASSERT_TRUE(station.read_until("Activate by pressing"));
  station.read_until_quiet(std::chrono::milliseconds(500));  // the tune over, QX resident, the prompt drawn

  std::vector<double> milliseconds;
  const std::string letters = "ECHOTESTKEYS";
  for (char letter : letters) {
    station.forget_drawn();
    const auto pushed = Clock::now();
    station.type(std::string(1, letter));
    // The cell is drawn as its colour and then the letter; the prompt row is grey on black.
    ASSERT_TRUE(station.read_until(std::string("\x1b[0;37;40m") + letter)) << "no echo of " << letter;
    milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - pushed).count());
    station.read_until_quiet(std::chrono::milliseconds(30));
  }
  std::printf("key to echo: median %.2f ms, slowest %.2f ms over %zu keys (one timer tick is 54.9 ms)\n",
              median(milliseconds), *std::max_element(milliseconds.begin(), milliseconds.end()), milliseconds.size());
}

bool prompt_under_banner(const platform::Harness& view) {
  for (int r = 6; r <= platform::Harness::kRows; ++r)
    if (view.row(r) == "C:\\>" + std::string(platform::Harness::kColumns - 4, ' ')) return true;
  return false;
}

// The form is finished when its last step has run: the date and time written and the focus on
// From with its mark.
bool form_finished(const platform::Harness& view) {
  return view.row(23).find("Esc to QUIT           F10 to SEND MESSAGE") != std::string::npos &&
         view.row(4).find("Date: 03-15-1991") != std::string::npos && view.character(6, 22) == 0xFE;
}

TEST(StationFigures, HotKeyToTheFinishedFormInTicksAndDrawingTime) {
  ScratchDirectory scratch;
  platform::Pc pc(default_station(scratch.path), station_registry());
  platform::Harness view(pc.machine());
  pc.boot();
  pc.machine().run_until_idle();
  for (int t = 0; t < 400 && !prompt_under_banner(view); ++t) view.ticks(1);  // the start-up tune
  ASSERT_TRUE(prompt_under_banner(view)) << view.screen();
  view.ticks(4);
  TerminalScreen screen([](std::uint8_t b) { return std::string(1, static_cast<char>(b)); });
  screen.render(capture_screen(pc.machine()));

  const auto pressed = Clock::now();
  view.press("alt+q");
  int ticks = 0;
  while (!form_finished(view) && ticks < 50) {
    view.ticks(1);
    ++ticks;
  }
  const auto drawn = Clock::now();
  ASSERT_TRUE(form_finished(view)) << view.screen();
  EXPECT_LE(ticks, 2) << "timer ticks from the hot key to the finished form";

  const auto render_start = Clock::now();
  const std::string frame = screen.render(capture_screen(pc.machine()));
  const auto render_end = Clock::now();
  std::printf("hot key to finished form: %d timer ticks; host time %.2f ms running the PC, %.3f ms capturing and "
              "rendering the frame (%zu bytes)\n",
              ticks, std::chrono::duration<double, std::milli>(drawn - pressed).count(),
              std::chrono::duration<double, std::milli>(render_end - render_start).count(), frame.size());
}

}  // namespace
}  // namespace quillbox::station::e2e
