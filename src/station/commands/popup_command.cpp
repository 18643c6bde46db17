#include "station/commands/popup_command.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <iterator>

#include "platform/assembly/harness.h"
#include "platform/assembly/pc.h"
#include "station/host/host_signals.h"
#include "station/terminal/input/key_feeder.h"
#include "station/commands/terminal_start.h"
#include "station/commands/messages_command.h"
#include "station/terminal/input/pc_keys.h"
#include "station/terminal/views/popup_window.h"
#include "station/terminal/status/station_keys.h"
#include "station/commands/send_command.h"
#include "station/host/station_configuration.h"
#include "station/prompt/station_programs.h"
#include "station/terminal/switch_off.h"
#include "station/terminal/input/terminal_input.h"
#include "station/terminal/terminal_station.h"
#include "station/terminal/wall_clock_ticks.h"

namespace quillbox::station {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kMostTicksToCatchUp = 36;
constexpr std::uint64_t kStartTicks = 400;   // for QX to be resident and the prompt back
constexpr std::uint64_t kFormTicks = 200;    // for the form to come up after the hot key
constexpr int kHotKeyTries = 3;              // the first may only end the start-up tune
constexpr std::string_view kResidentBanner = "Activate by pressing";
constexpr std::string_view kFormUp = "F10 to SEND MESSAGE";

// Lets PC ticks pass, one at a time, until the screen shows `text`; false after `most`.
bool ticks_until(platform::Machine& m, std::string_view text, std::uint64_t most) {
  platform::Harness view(m);
  for (std::uint64_t tick = 0; tick < most; ++tick) {
    if (view.screen().find(text) != std::string::npos) return true;
    view.ticks(1);
    m.run_until_idle();
  }
  return view.screen().find(text) != std::string::npos;
}

// QX resident (typed again where AUTOEXEC.BAT started it: a second start only says so), the
// prompt back, then the hot key until the form is up. The screen under the form, or nothing.
std::optional<ScreenImage> bring_up_form(platform::Machine& m, const std::string& hot_key) {
  platform::Harness view(m);
  m.run_until_idle();
  view.type("QX");
  view.press("enter");
  m.run_until_idle();
  if (!ticks_until(m, kResidentBanner, kStartTicks)) return std::nullopt;
  view.ticks(10);
  m.run_until_idle();
  const ScreenImage under = capture_screen(m);
  for (int attempt = 0; attempt < kHotKeyTries; ++attempt) {
    view.press(hot_key);
    m.run_until_idle();
    if (ticks_until(m, kFormUp, kFormTicks)) return under;
  }
  return std::nullopt;
}

// What waits, as "quillbox messages --count" says it, for the row under the window.
std::string waiting_footer(const std::map<char, std::filesystem::path>& drives) {
  const Result<MessageLocation> where = read_message_location(drives);
  if (!where.ok()) return "";
  return waiting_text(where->user, waiting_notes(where.value(), where->user, drives.at('C')));
}

// The pop-up in this terminal, following the wall clock as the station does, until the screen
// is the one it came up over again with the PC waiting for a key.
class PopupWindow {
 public:
  PopupWindow(platform::Machine& m, HostTerminal& terminal, SignalWatch& signals, ScreenImage under,
              std::string footer)
      : m_(m), term_(terminal), signals_(signals), under_(std::move(under)), footer_(std::move(footer)) {}

  int run() {
    WallClockTicks clock(kMostTicksToCatchUp);
    m_.set_host_turn_check([this] { return Clock::now() >= turn_ends_; });
    while (!leaving_ && !m_.powered_off()) {
      const auto now = Clock::now();
      turn_ends_ = now + kBusyTurn;
      if (const std::uint64_t due = clock.take_due(now); due > 0) {
        m_.advance_ticks(due);
      } else if (m_.busy() || !m_.keyboard().idle()) {
        m_.run_until_idle();
      }
      feeder_.feed(m_, kMostKeysPerRound);
      m_.pit().take_speaker_log();  // not heard here, and never let to grow
      const ScreenImage shown = capture_screen(m_);
      if (popup_over(shown)) break;
      draw(shown);
      auto wait = clock.until_next(Clock::now());
      if (m_.busy() || feeder_.waiting()) wait = std::chrono::milliseconds(0);
      if (input_.has_pending()) wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(kEscapeQuiet));
      const int wake[] = {signals_.fd()};
      const auto in = term_.read(wait, wake);
      if (in.woken) {
        take_signals();  // a new size is drawn in the next round
        continue;
      }
      if (in.closed) break;
      handle(in.bytes.empty() ? input_.flush_pending_escape() : input_.feed(in.bytes));
      if (input_.kitty_confirmed() && !input_.kitty_protocol()) {
        term_.request_kitty_protocol();
        input_.set_kitty_protocol(true);
      }
    }
    if (!m_.powered_off()) switch_off_as_a_user_would(m_, feeder_);
    m_.printer().flush();
    return ended_by_ ? exit_status_for_signal(*ended_by_) : 0;
  }

 private:
  bool popup_over(const ScreenImage& shown) const {
    return m_.idle_for_key() && !m_.busy() && !feeder_.waiting() && pc_took_its_keys(m_) && shown.cells == under_.cells;
  }

  void handle(const std::vector<HostKey>& keys) {
    for (const HostKey& key : keys) {
      // The station key's leave works as at the station; the pop-up has no other station keys.
      if (is_station_key(key)) {
        if (key.event != HostKey::Event::Release) station_key_ = true;
        continue;
      }
      if (station_key_) {
        if (key.event == HostKey::Event::Release) continue;
        station_key_ = false;
        leaving_ = station_key_after(key).action == StationAction::Leave;
        continue;
      }
      feeder_.add(keys_.translate(key));
    }
  }

  void take_signals() {
    while (const auto signal_number = signals_.take()) {
      if (!ends_the_station(*signal_number)) continue;
      ended_by_ = signal_number;
      leaving_ = true;
    }
  }

  void draw(const ScreenImage& shown) {
    const WindowRegion region = window_region(under_, shown);
    const TerminalSize size = term_.size();
    if (region == region_ && size.rows == size_.rows && size.columns == size_.columns && shown == drawn_) return;
    region_ = region;
    size_ = size;
    drawn_ = shown;
    term_.write(render_window(shown, under_, region_, size, footer_, depth_));
  }

  platform::Machine& m_;
  HostTerminal& term_;
  SignalWatch& signals_;
  const ScreenImage under_;
  const std::string footer_;  // what waits, under the window
  const ColourDepth depth_ = colour_depth_from_environment();
  TerminalInput input_;
  PcKeys keys_;
  KeyFeeder feeder_;
  WindowRegion region_;
  TerminalSize size_;
  ScreenImage drawn_;
  Clock::time_point turn_ends_;
  std::optional<int> ended_by_;
  bool station_key_ = false;
  bool leaving_ = false;
};

}  // namespace

std::string popup_command_help() {
  return "       quillbox popup [--user NAME] [--home DIR] [--shared DIR] [--drive L=DIR] [options]\n"
         "                     the pop-up alone in this terminal, on the own station's C: (not while\n"
         "                     that station runs), e.g. in tmux: display-popup -B -E -w 48 -h 24 \"quillbox popup\"\n";
}

int run_popup_command(const std::vector<std::string>& words) {
  Result<TerminalStationStart> start = prepare_terminal_station(words, "popup");
  if (!start.ok()) {
    std::cerr << start.error() << "\n";
    return kStationRefused;
  }
  const Result<std::optional<std::string>> hot_key = configured_hot_key(start->options.settings.drives);
  if (!hot_key.ok() || !hot_key.value()) {
    std::cerr << "quillbox: " << (hot_key.ok() ? "C:\\QX.CFG names no hot key the pop-up can press" : hot_key.error()) << "\n";
    return kStationRefused;
  }
  SignalWatch signals;
  platform::Pc pc(start->options.settings, station_registry(start->options.program));
  pc.boot();
  return reporting_machine_faults([&] {
    const auto under = bring_up_form(pc.machine(), *hot_key.value());
    if (!under) {
      KeyFeeder feeder;
      switch_off_as_a_user_would(pc.machine(), feeder);
      std::cerr << "quillbox: the program did not bring up its form\n";
      return 1;
    }
    HostTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
    return PopupWindow(pc.machine(), terminal, signals, *under, waiting_footer(start->options.settings.drives)).run();
  });
}

}  // namespace quillbox::station
