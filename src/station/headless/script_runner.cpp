#include "station/headless/script_runner.h"

#include <algorithm>
#include <cstdio>
#include <istream>
#include <iterator>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fault.h"
#include "platform/host/cp437.h"
#include "platform/assembly/harness.h"
#include "platform/host/host_file.h"
#include "platform/host/keyboard_layout.h"
#include "platform/assembly/pc.h"
#include "station/host/host_signals.h"
#include "station/headless/script_line.h"
#include "station/host/station_lock.h"
#include "station/prompt/station_programs.h"

namespace quillbox::station {

namespace {

// Whether the keyboard can make what a line asks for; refused saying why not.
Result<void> check_keyboard(const ScriptLine& line) {
  if (line.kind == ScriptLine::Kind::Key && !platform::chord_codes(line.text))
    return fail("unknown key in '" + line.text + "'");
  if (line.kind == ScriptLine::Kind::Type && !platform::utf8_to_cp437(line.text))
    return fail("text holds a character the PC cannot type");
  return {};
}

// Whether a parsed line can run: good, and (a blank or comment line aside) made by the keyboard.
Result<void> check_line(const ParsedLine& parsed) {
  if (!parsed.ok()) return fail(parsed.error());
  if (!parsed.value()) return {};
  return check_keyboard(*parsed.value());
}

// The script's lines one by one: each line's number and parse, to `each`, until it gives false.
// Only the text is held, so a long script costs its bytes and no more.
template <typename Each>
void for_each_line(std::string_view text, Each each) {
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!each(++number, parse_script_line(line))) return;
  }
}

// Whether every line is good; the first bad one is reported.
bool check_script(std::string_view text, std::ostream& errors) {
  bool good = true;
  for_each_line(text, [&](int number, const ParsedLine& parsed) {
    const Result<void> usable = check_line(parsed);
    if (usable.ok()) return true;
    errors << "line " << number << ": " << usable.error() << "\n";
    good = false;
    return false;
  });
  return good;
}

platform::dos::FaultKind dos_fault(DriveFault fault) {
  switch (fault) {
    case DriveFault::NotReady: return platform::dos::FaultKind::NotReady;
    case DriveFault::WriteProtect: return platform::dos::FaultKind::WriteProtect;
    case DriveFault::Full: return platform::dos::FaultKind::FullAfter;
    case DriveFault::None: break;
  }
  return platform::dos::FaultKind::None;
}

// "tick 12.50: divisor 1331 (896.5 Hz)": when, in timer ticks since boot, and what.
std::string speaker_line(const platform::SpeakerEvent& event) {
  const std::uint64_t hundredths = event.time * 100 / platform::kTickDivisor;
  char when[40];
  std::snprintf(when, sizeof when, "tick %llu.%02llu: ", static_cast<unsigned long long>(hundredths / 100),
                static_cast<unsigned long long>(hundredths % 100));
  return when + event.describe();
}

// A wait line whose text the screen did not show in time.
struct WaitTimedOut : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct StoppedBySignal : std::runtime_error {
  StoppedBySignal() : std::runtime_error("stopped by a signal") {}
};

// A long stretch of ticks is run in pieces this long, with a look for an ending signal between.
constexpr std::uint64_t kSignalCheckTicks = 18;

void stop_on_signal() {
  if (ending_signal_pending()) throw StoppedBySignal();
}


class ScriptSession {
 public:
  ScriptSession(const StationOptions& options, platform::dos::ProgramRegistry programs)
      : pc_(options.settings, std::move(programs)), harness_(pc_.machine()) {}

  void boot() {
    pc_.boot("COMMAND");
    pc_.machine().run_until_idle();
  }

  // Runs one line. The harness throws std::invalid_argument for what the keyboard cannot make,
  // which read_script has already refused.
  void run(const ScriptLine& line, std::ostream& out) {
    auto& m = pc_.machine();
    switch (line.kind) {
      case ScriptLine::Kind::Type:
        harness_.type(line.text);
        break;
      case ScriptLine::Kind::Key:
        harness_.press(line.text);
        break;
      case ScriptLine::Kind::Ticks:
        for (std::uint64_t done = 0; done < line.number; done += kSignalCheckTicks) {
          stop_on_signal();
          harness_.ticks(std::min(kSignalCheckTicks, line.number - done));
        }
        break;
      case ScriptLine::Kind::Screen:
        out << harness_.screen() << "\n--\n";
        break;
      case ScriptLine::Kind::Attrs:
        out << harness_.attributes_hex(static_cast<int>(line.number)) << "\n";
        break;
      case ScriptLine::Kind::Cursor: {
        const auto cursor = harness_.cursor();
        out << "cursor " << cursor.row << " " << cursor.column << (cursor.visible ? "" : " hidden") << "\n";
        break;
      }
      case ScriptLine::Kind::Speaker:
        if (const auto dropped = m.pit().speaker_events_dropped(); dropped > 0)
          out << "(" << dropped << " earlier speaker events not kept)\n";
        for (const auto& event : harness_.take_speaker_log()) out << speaker_line(event) << "\n";
        break;
      case ScriptLine::Kind::Fault:
        pc_.dos().set_fault(line.drive, dos_fault(line.fault), static_cast<std::uint32_t>(line.number));
        break;
      case ScriptLine::Kind::Printer:
        m.printer().set_state(line.on ? platform::PrinterState::Ready : platform::PrinterState::Offline);
        break;
      case ScriptLine::Kind::Wait:
        wait_for(line.text, line.number);
        break;
    }
    m.run_until_idle();
  }

 private:
  // One tick at a time until the screen shows `text`.
  void wait_for(const std::string& text, std::uint64_t most_ticks) {
    auto& m = pc_.machine();
    for (std::uint64_t tick = 0; harness_.screen().find(text) == std::string::npos; ++tick) {
      if (tick == most_ticks)
        throw WaitTimedOut("'" + text + "' not on the screen within " + std::to_string(most_ticks) + " ticks");
      stop_on_signal();
      harness_.ticks(1);
      m.run_until_idle();
    }
  }

  platform::Pc pc_;
  platform::Harness harness_;
};

// The whole script, checked, then run line by line.
int run_script_text(std::string_view text, const StationOptions& options, platform::dos::ProgramRegistry programs,
                    std::ostream& out, std::ostream& errors) {
  if (!check_script(text, errors)) return kScriptBad;
  if (const Result<void> runnable = check_message_program(options); !runnable.ok()) {
    errors << runnable.error() << "\n";
    return kScriptBad;
  }
  StationOptions held = options;
  // The script's ticks pass far faster than a PC's: a send waiting for another station's lock
  // waits real time, as long as it would at a PC, before it gives up.
  held.settings.real_time_lock_waits = true;
  const Result<DriveC> drive_c = hold_drive_c(held.settings);
  if (!drive_c.ok()) {
    errors << drive_c.error() << "\n";
    return kScriptBad;
  }
  try {
    ScriptSession session(held, std::move(programs));
    session.boot();
    int status = kScriptOk;
    for_each_line(text, [&](int number, const ParsedLine& parsed) {
      if (!parsed.value()) return true;
      try {
        stop_on_signal();
        session.run(*parsed.value(), out);
        return true;
      } catch (const StoppedBySignal& stopped) {
        out.flush();
        errors << "line " << number << ": " << stopped.what() << "\n";
        status = kScriptStopped;
      } catch (const std::invalid_argument& bad) {
        errors << "line " << number << ": " << bad.what() << "\n";
        status = kScriptBad;
      } catch (const WaitTimedOut& late) {
        out.flush();
        errors << "line " << number << ": " << late.what() << "\n";
        status = kScriptWaitTimedOut;
      }
      return false;
    });
    if (status != kScriptOk) return status;
  } catch (const platform::MachineFault& fault) {
    out.flush();
    errors << fault.what() << "\n";
    return kScriptMachineStopped;
  }
  return kScriptOk;
}

}  // namespace

int run_script(std::istream& script, const StationOptions& options, platform::dos::ProgramRegistry programs,
               std::ostream& out, std::ostream& errors) {
  const std::string text(std::istreambuf_iterator<char>(script), {});
  return run_script_text(text, options, std::move(programs), out, errors);
}

int run_script(std::istream& script, const StationOptions& options, std::ostream& out, std::ostream& errors) {
  return run_script(script, options, station_registry(options.program), out, errors);
}

int run_script_file(const std::filesystem::path& file, const StationOptions& options, std::ostream& out,
                    std::ostream& errors) {
  std::string refusal;
  const auto text = platform::read_host_regular_file(file, refusal);
  if (!text) {
    errors << "cannot run script " << file.string() << ": " << refusal << "\n";
    return kScriptBad;
  }
  return run_script_text(*text, options, station_registry(options.program), out, errors);
}

}  // namespace quillbox::station
