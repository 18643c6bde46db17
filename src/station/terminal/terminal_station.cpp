#include "station/terminal/terminal_station.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>

#include "pc/bios_data_area.h"
#include "platform/host/cp437.h"
#include "platform/assembly/harness.h"
#include "station/terminal/input/key_feeder.h"
#include "station/terminal/input/pc_keys.h"
#include "station/terminal/views/screen_dump.h"
#include "station/terminal/views/screen_watch.h"
#include "station/terminal/status/station_keys.h"
#include "station/host/share_check.h"
#include "station/terminal/status/status_row.h"
#include "station/terminal/switch_off.h"
#include "station/terminal/input/terminal_input.h"
#include "station/terminal/views/terminal_screen.h"
#include "station/terminal/wall_clock_ticks.h"

namespace quillbox::station {

namespace {

namespace bios_data = pc::bios_data;
using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kMostTicksToCatchUp = 72;  // after the host slept, do not replay hours
// A sleeping station wakes after half as many ticks as it replays at most, so a wake-up late
// by up to as long again leaves no tick out.
constexpr auto kLongestSleep =
    std::chrono::milliseconds(static_cast<long>(kMostTicksToCatchUp / 2 * 1000 / kTicksPerSecond));
constexpr std::uint64_t kQuietTicksBeforeSleep = 36;            // two seconds with nothing shown
constexpr const char* kMessagesSource = "new messages";

std::string glyph(std::uint8_t byte) {
  if (byte == 0) return " ";
  return platform::cp437_to_utf8(std::string(1, static_cast<char>(byte)));
}

// Black around the PC's screen, as a monitor's border is, whatever the terminal's own colours:
// written as black blanks, since not every terminal clears in the current background colour.
std::string black_border(TerminalSize size) {
  std::string out = "\x1b[0;40m";
  for (int row = 1; row <= size.rows; ++row) {
    if (row == kScreenRows + 1) continue;  // the status row
    const int first = row <= kScreenRows ? kScreenColumns + 1 : 1;
    if (first > size.columns) continue;
    out += "\x1b[" + std::to_string(row) + ";" + std::to_string(first) + "H" +
           std::string(static_cast<std::size_t>(size.columns - first + 1), ' ');
  }
  return out + "\x1b[0m";
}

std::string counted(std::size_t n, const std::string& thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

constexpr const char* kPrinterSource = "printer";
constexpr auto kDroppedNoticeTime = std::chrono::seconds(10);  // then the row forgets it
constexpr auto kPrintedNoticeTime = std::chrono::seconds(30);
constexpr const char* kQueueSource = "queue";
constexpr std::size_t kLineOfKeys = 128;  // DOS's line input takes 127 characters and Enter
constexpr std::size_t kQueueStep = 10;    // the row's count changes in these steps
constexpr const char* kMixedAccessSource = "mixed access";

class Station {
 public:
  Station(platform::Pc& pc, HostTerminal& terminal, SpeakerPlayer* speaker, const NoticeFiles* notice,
          SignalWatch* signals, const std::vector<std::string>& warnings)
      : pc_(pc), m_(pc.machine()), term_(terminal), speaker_(speaker), signals_(signals),
        screen_(glyph, colour_depth_from_environment()) {
    if (notice != nullptr) messages_.emplace(*notice, pc.dos(), std::getenv("TMUX") != nullptr);
    // Until dismissed: said where the user looks, not on the screen the station covers.
    for (std::size_t i = 0; i < warnings.size(); ++i) status_.post("warning " + std::to_string(i), warnings[i]);
    if (const std::string warning = mixed_access_warning(m_.settings()); !warning.empty())
      status_.post(kMixedAccessSource, warning);
  }

  // Each round: the PC runs its slice of time, takes the keys waiting for it, is heard and
  // drawn, the station says what it learned, then waits for the terminal until the next round.
  int run() {
    m_.set_host_turn_check([this] { return Clock::now() >= turn_ends_; });
    while (!leaving_ && !m_.powered_off()) {
      const auto now = Clock::now();
      run_machine_slice(now);
      feed_keys();
      const bool heard = play_speaker();
      poll_message_watch();
      report_printer();
      if (draw() || heard) last_shown_tick_ = clock_.done();
      const HostTerminal::Input in = term_.read(wait_for_next_round(now), wake_fds());
      if (in.woken) {
        take_signals();
        continue;
      }
      if (in.closed) break;
      take_keys(in.bytes);
    }
    return switch_off();
  }

 private:
  // After a sleep this replays every tick that came meanwhile at once, each run to idle.
  void run_machine_slice(Clock::time_point now) {
    turn_ends_ = now + kBusyTurn;
    if (const std::uint64_t due = clock_.take_due(now); due > 0) {
      m_.advance_ticks(due);
    } else if (clock_.done() == 0 || m_.busy() || !m_.keyboard().idle()) {
      m_.run_until_idle();  // otherwise the PC is idle and nothing new came: no need to wake it
    }
  }

  void feed_keys() { feeder_.feed(m_, kMostKeysPerRound); }

  // Until the next tick is due, or sooner for whatever else waits: a lone ESC to be told from a
  // sequence, the message watch's next look, a change of the status row. Not at all while the
  // PC works; the longest sleep while it is quiet.
  std::chrono::milliseconds wait_for_next_round(Clock::time_point now) const {
    auto wait = clock_.until_next(now);
    if (m_.busy()) wait = std::chrono::milliseconds(0);  // the PC works: take keys and go on
    if (may_sleep()) wait = kLongestSleep;
    if (input_.has_pending()) wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(kEscapeQuiet));
    if (messages_) wait = sooner(wait, messages_->until_next_poll(Clock::now()));
    if (const auto row = status_.until_next_change(Clock::now()))
      wait = sooner(wait, std::chrono::ceil<std::chrono::milliseconds>(*row));
    return wait;
  }

  // What wakes the station before its wait is over besides a key: a signal, a message file's change.
  std::array<int, 2> wake_fds() const {
    return {signals_ != nullptr ? signals_->fd() : -1, messages_ ? messages_->fd() : -1};
  }

  // The keys in what the terminal sent; nothing sent in time completes a lone ESC.
  void take_keys(const std::string& bytes) {
    if (bytes.empty()) {
      handle(input_.flush_pending_escape());
    } else {
      last_shown_tick_ = clock_.done();  // a key may start timer-driven work: the hot key's pop-up
      handle(input_.feed(bytes));
    }
    take_kitty_protocol_once_confirmed();
  }

  void take_kitty_protocol_once_confirmed() {
    if (!input_.kitty_confirmed() || input_.kitty_protocol()) return;
    term_.request_kitty_protocol();
    input_.set_kitty_protocol(true);
  }

  void handle(const std::vector<HostKey>& keys) {
    if (!keys.empty()) status_may_change_ = true;
    for (const HostKey& key : keys) {
      if (is_station_key(key)) {
        if (key.event != HostKey::Event::Release) menu_open_ = true;
        continue;
      }
      if (menu_open_) {
        if (key.event != HostKey::Event::Release) station_command(station_key_after(key));
        continue;
      }
      type_for_the_pc(key);
    }
  }

  void type_for_the_pc(const HostKey& key) {
    const std::size_t untypeable = keys_.untypeable();
    if (!feeder_.add(keys_.translate(key))) {
      ++lost_keys_;
      status_.post("lost keys", counted(lost_keys_, "key") + " lost: they came faster than the PC takes them");
    }
    if (keys_.untypeable() != untypeable) {
      status_.post("untypeable", counted(keys_.untypeable(), "character") + " dropped: not in code page 437",
                   kDroppedNoticeTime);
    }
  }

  // Leaving any way but EXIT: as a user would, then what is printed goes out. The process's
  // exit code.
  int switch_off() {
    if (!m_.powered_off()) switch_off_as_a_user_would(m_, feeder_);
    m_.printer().flush();
    return ended_by_ ? exit_status_for_signal(*ended_by_) : 0;
  }

  void station_command(const StationKey& command) {
    menu_open_ = false;
    switch (command.action) {
      case StationAction::Hold:
        for (const std::string_view modifier : command.holds)
          if (!modifier.empty()) keys_.hold(std::string(modifier));
        break;
      case StationAction::CtrlBreak:
        if (const auto codes = platform::chord_codes("break")) m_.push_scan_codes(*codes);
        break;
      case StationAction::Dismiss:
        status_.dismiss_all();
        if (messages_) term_.write(messages_->dismiss());
        break;
      case StationAction::DropQueue: drop_queue(); break;
      case StationAction::Leave: leaving_ = true; break;
      case StationAction::LetGo: keys_.release_held(); break;
    }
  }

  void drop_queue() {
    const std::size_t dropped = feeder_.waiting_keys();
    feeder_.clear();
    status_.post("dropped queue", counted(dropped, "typed key") + " thrown away", kDroppedNoticeTime);
  }

  // An ending signal ends the station; a new terminal size is drawn in this round.
  void take_signals() {
    if (signals_ == nullptr) return;
    while (const auto signal_number = signals_->take()) {
      if (ends_the_station(*signal_number)) {
        ended_by_ = signal_number;
        leaving_ = true;
      } else {
        size_may_change_ = true;
      }
    }
  }

  // The shorter of two waits, a negative one having no limit.
  static std::chrono::milliseconds sooner(std::chrono::milliseconds a, std::chrono::milliseconds b) {
    if (a.count() < 0) return b;
    if (b.count() < 0) return a;
    return std::min(a, b);
  }

  // New records in the watched message files: the terminal's alert and the status row say so.
  void poll_message_watch() {
    if (!messages_) return;
    status_may_change_ = true;
    term_.write(messages_->check(Clock::now()));
    const std::string notice = messages_->status();
    if (notice.empty()) {
      status_.take_back(kMessagesSource);
    } else {
      status_.post(kMessagesSource, notice);
    }
  }

  // The PC waits for nothing but a key, and its ticks have shown nothing for a while (a program
  // drawing a clock or playing a tune is never quiet that long): the station sleeps until a key
  // comes or the longest sleep is over, then replays the ticks it slept through.
  bool may_sleep() const {
    return m_.idle_for_key() && !m_.busy() && !feeder_.waiting() &&
           clock_.done() - last_shown_tick_ >= kQuietTicksBeforeSleep;
  }

  // A printer whose host file takes no bytes says why on the status row (once, so the user can
  // dismiss it) until it takes them again.
  void report_printer() {
    // Where each printout went, for a while.
    if (const std::uint64_t printouts = m_.printer().printouts(); printouts != printouts_seen_) {
      printouts_seen_ = printouts;
      status_may_change_ = true;
      const auto& printer = m_.printer();
      status_.post("printed", printer.output().empty() ? "Printout handed to the printer command"
                                                       : "Printed to " + printer.output().string(),
                   kPrintedNoticeTime);
    }
    const std::string& trouble = m_.printer().trouble();
    if (trouble == printer_trouble_) return;
    printer_trouble_ = trouble;
    status_may_change_ = true;
    if (trouble.empty()) {
      status_.take_back(kPrinterSource);
    } else {
      status_.post(kPrinterSource, trouble);
    }
  }

  // A paste longer than a DOS line waits in front of the PC: how much is left, and how to drop it.
  void report_queue() {
    const std::size_t waiting = feeder_.waiting_keys();
    const bool long_queue = waiting > kLineOfKeys;
    if (long_queue) {
      const std::string text =
          std::to_string(waiting) + " keys still to type; " + station_keys_for(StationAction::DropQueue) + " throws them away";
      if (!status_.showing(kQueueSource) || waiting / kQueueStep != shown_queue_ / kQueueStep) {
        status_.post(kQueueSource, text);
        shown_queue_ = waiting;
        status_may_change_ = true;
      }
    } else if (status_.showing(kQueueSource)) {
      status_.take_back(kQueueSource);
      status_may_change_ = true;
    }
  }

  // The speaker log is taken every round, heard or not, so it never grows. True when it held
  // anything.
  bool play_speaker() {
    const auto events = m_.pit().take_speaker_log();
    if (speaker_ != nullptr) speaker_->feed(events);
    return !events.empty();
  }

  // True when the PC's screen changed.
  bool draw() {
    report_queue();
    if (status_.until_next_change(Clock::now())) status_may_change_ = true;  // a turn or a time is due
    const bool changed = watch_.changed(m_);
    const bool resized = size_check_due() && terminal_resized();
    if (changed || resized || status_changed()) draw_frame();
    return changed;
  }

  // The terminal's size is asked at the start and at every SIGWINCH, which the terminal sends
  // with each new size (without a signal watch, every round).
  bool size_check_due() {
    if (!size_may_change_ && signals_ != nullptr) return false;
    size_may_change_ = false;
    status_may_change_ = true;
    return true;
  }
  bool terminal_resized() const {
    const TerminalSize size = term_.size();
    return size.rows != last_size_.rows || size.columns != last_size_.columns;
  }
  bool status_changed() {
    if (!status_may_change_ || last_size_.rows <= kScreenRows) return false;
    status_may_change_ = false;
    return status_.line(last_size_.columns, menu_open_, keys_.held()) != last_status_;
  }

  void draw_frame() {
    const TerminalSize size = term_.size();
    if (size.rows < kScreenRows || size.columns < kScreenColumns) {
      if (!too_small_) {
        term_.write("\x1b[0m\x1b[2J\x1b[H");
        term_.write("Quillbox needs a terminal of at least 80 x 25; this one is " + std::to_string(size.columns) +
                    " x " + std::to_string(size.rows) + ". Make it larger, or press " + std::string(kStationKeyName) +
                    " and then " + std::string(station_key_of(StationAction::Leave)) + " to leave.");
        too_small_ = true;
      }
      last_size_ = size;  // so that growing back to the size before is a change
      return;
    }
    if (too_small_ || size.rows != last_size_.rows || size.columns != last_size_.columns) {
      term_.write("\x1b[0m\x1b[2J" + black_border(size));
      screen_.invalidate();
      too_small_ = false;
      last_status_.clear();
    }
    last_size_ = size;
    const ScreenImage shown = capture_screen(m_);
    std::string frame = screen_.render(shown);
    if (size.rows > kScreenRows) {
      const std::string status = status_.line(size.columns, menu_open_, keys_.held());
      if (status != last_status_ || !frame.empty()) {
        frame += "\x1b[" + std::to_string(kScreenRows + 1) + ";1H\x1b[0;7m" + status + "\x1b[0m";
        frame += "\x1b[" + std::to_string(shown.cursor_row + 1) + ";" + std::to_string(shown.cursor_column + 1) + "H";
        last_status_ = status;
      }
    }
    if (!frame.empty()) {
      term_.write(frame);
      if (dump_) dump_->write(shown, last_status_);
    }
  }

  platform::Pc& pc_;
  platform::Machine& m_;
  HostTerminal& term_;
  SpeakerPlayer* speaker_;
  SignalWatch* signals_;
  std::optional<int> ended_by_;  // the signal that ended the station
  TerminalScreen screen_;
  TerminalInput input_;
  PcKeys keys_;
  StatusRow status_;
  std::optional<ScreenDump> dump_ = ScreenDump::from_environment();
  std::string printer_trouble_;  // what the status row was last told about the printer
  std::uint64_t printouts_seen_ = 0;
  std::size_t shown_queue_ = 0;  // the waiting keys the row last said
  KeyFeeder feeder_;
  ScreenWatch watch_;
  WallClockTicks clock_{kMostTicksToCatchUp};
  Clock::time_point turn_ends_;
  bool size_may_change_ = true;
  std::uint64_t last_shown_tick_ = 0;
  bool status_may_change_ = true;
  std::size_t lost_keys_ = 0;
  TerminalSize last_size_;
  std::string last_status_;
  std::optional<MessageWatch> messages_;
  bool menu_open_ = false;
  bool leaving_ = false;
  bool too_small_ = false;
};

}  // namespace

ScreenImage capture_screen(platform::Machine& m) {
  platform::Harness view(m);
  ScreenImage image;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      image.at(r, c) = Cell{view.character(r + 1, c + 1), view.attribute(r + 1, c + 1)};
    }
  }
  const auto cursor = view.cursor();
  image.cursor_row = std::clamp(cursor.row - 1, 0, kScreenRows - 1);
  image.cursor_column = std::clamp(cursor.column - 1, 0, kScreenColumns - 1);
  image.cursor_visible = cursor.visible;
  const std::uint8_t start_line = m.memory().read8(bios_data::kDataSegment, bios_data::kCursorStartLine) & 0x1F;
  const std::uint8_t end_line = m.memory().read8(bios_data::kDataSegment, bios_data::kCursorEndLine) & 0x1F;
  image.cursor_block = end_line >= start_line + 3;
  image.monochrome = m.memory().read8(bios_data::kDataSegment, bios_data::kVideoMode) == bios_data::kMonochromeTextMode;
  return image;
}

int run_terminal_station(platform::Pc& pc, HostTerminal& terminal, SpeakerPlayer* speaker, const NoticeFiles* notice,
                         SignalWatch* signals, const std::vector<std::string>& warnings) {
  return Station(pc, terminal, speaker, notice, signals, warnings).run();
}

}  // namespace quillbox::station
