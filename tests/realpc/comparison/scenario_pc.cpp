/*
 * Carries out the steps of a scenario on both sides of a comparison, and holds the helpers for key
 * names, clock arithmetic and file differences. DosBoxPc works in real time through a DOSBox
 * session, while MirrorStation advances a virtual machine by timer ticks and collects its screen
 * copies itself. The two meet in the clock: DosBoxPc::snap_at_prompt(true) stores the minute
 * DOSBox shows, and a MirrorStation built with it afterwards shows the same one. So the DOSBox
 * side has to run first.
 */
#include "realpc/comparison/scenario_pc.h"

#include <ctime>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

#include "platform/host/cp437.h"
#include "station/prompt/dos_calls.h"
#include "station/prompt/shell.h"


namespace quillbox::realpc_test {

namespace {

namespace fs = std::filesystem;

// The last second of a minute at which DOSBox's reading is taken as the minute the next steps
// see: they run within a few seconds, so this leaves a wide margin on a loaded machine.
constexpr int kLatestSecond = 50;
// Into the next minute by DOSBox's clock, which may fall behind the host's under load.
constexpr int kSecondsIntoNextMinute = 3;
constexpr char kEndOfFile = 0x1A;
constexpr char kSnapBanner[] = "SNAP: F12 copies the screen";
constexpr std::uint32_t kSnapParagraphs = station::DosCalls::kScratchSize / 16;  // its scratch area for DOS calls

std::string xdotool_key(const std::string& key) {
  static const std::map<std::string, std::string> names = {
      {"alt", "alt"},       {"ctrl", "ctrl"},        {"shift", "shift"}, {"lshift", "Shift_L"}, {"rshift", "Shift_R"},
      {"enter", "Return"},  {"esc", "Escape"},       {"space", "space"}, {"tab", "Tab"},        {"backspace", "BackSpace"},
      {"up", "Up"},         {"down", "Down"},        {"left", "Left"},   {"right", "Right"},    {"home", "Home"},
      {"end", "End"},       {"pgup", "Prior"},       {"pgdn", "Next"},   {"ins", "Insert"},     {"del", "Delete"}};
  if (const auto named = names.find(key); named != names.end()) return named->second;
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) return key;
  // At most two digits get through, and they are checked before std::stoi, so it can neither
  // overflow nor meet a non-digit. A lone "f" was already returned above as a letter.
  if ((key.size() == 2 || key.size() == 3) && key[0] == 'f') {
    const std::string number = key.substr(1);
    if (number.find_first_not_of("0123456789") == std::string::npos && std::stoi(number) >= 1 && std::stoi(number) <= 12)
      return "F" + number;
  }
  throw std::invalid_argument("no xdotool name for the key '" + key + "'");
}

}  // namespace

// Splits at each plus sign and keeps the order: "lshift+rshift+f1" is cut at offsets 0, 7 and 14.
// An empty part, as in "alt+", makes xdotool_key throw.
std::string xdotool_chord(const std::string& chord) {
  std::string names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = chord.find('+', start);
    // On the last part plus is npos; the count is then huge and substr stops at the end of the
    // chord.
    names += xdotool_key(chord.substr(start, plus - start));
    if (plus == std::string::npos) return names;
    names += "+";
    start = plus + 1;
  }
}

std::string file_difference(const std::string& a_name, const std::string& a, const std::string& b_name, const std::string& b) {
  if (a == b) return "";
  const auto line_at = [](const std::string& text, std::size_t start) {
    const std::size_t end = text.find("\r\n", start);
    // Converted so that frame characters are readable in the test's output.
    return platform::cp437_to_utf8(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
  };
  std::size_t start = 0;
  int line = 1;
  for (std::size_t at; (at = a.find("\r\n", start)) != std::string::npos && b.compare(start, at + 2 - start, a, start, at + 2 - start) == 0;
       start = at + 2)
    ++line;
  return a_name + " " + std::to_string(a.size()) + " bytes, " + b_name + " " + std::to_string(b.size()) + " bytes; line " +
         std::to_string(line) + " differs:\n  " + a_name + ": |" + line_at(a, start) + "|\n  " + b_name + ": |" +
         line_at(b, start) + "|\n";
}

// timegm reads the fields as UTC, so the host's time zone and daylight saving cannot shift the
// result.
std::time_t seconds_of(const platform::ClockStart& c) {
  std::tm t{};
  t.tm_year = c.year - 1900;
  t.tm_mon = c.month - 1;
  t.tm_mday = c.day;
  t.tm_hour = c.hour;
  t.tm_min = c.minute;
  t.tm_sec = c.second;
  return timegm(&t);
}

// Clears the seconds before adding 60, so the result is the start of the following minute;
// gmtime_r does the carrying into hours, days, months and years.
platform::ClockStart next_minute(platform::ClockStart clock) {
  clock.second = 0;
  const std::time_t at = seconds_of(clock) + 60;
  std::tm t{};
  gmtime_r(&at, &t);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, 0};
}

void DosBoxPc::settle() { std::this_thread::sleep_for(kSettle); }

// The copy is made in either case; clock_ is set only with clock_next, for a scenario whose next
// screen shows the time.
void DosBoxPc::snap_at_prompt(bool clock_next) {
  const auto reading = dos_.snap_at_prompt();
  if (!reading) throw std::runtime_error("SNAP T did not answer at the prompt");
  if (!clock_next) return;
  auto clock = platform::parse_clock_start(*reading);
  if (!clock) throw std::runtime_error("SNAP T wrote '" + *reading + "' as DOS's date and time");
  // Too little of the minute is left for the next steps. At second 52 this sleeps 60 - 52 + 3 = 11
  // seconds and takes the next minute as the reading.
  if (clock->second > kLatestSecond) {
    std::this_thread::sleep_for(std::chrono::seconds(60 - clock->second + kSecondsIntoNextMinute));
    clock = next_minute(*clock);
  }
  // The virtual clock starts at the top of the minute, which gives the mirror a full minute before
  // its display changes.
  clock->second = 0;
  clock_ = clock;
}

void DosBoxPc::snap_screen() { dos_.key("F12"); }

void DosBoxPc::wait_for_message_file(const std::string& name) {
  const fs::path file = dos_.drive_s() / name;
  // The file may be missing, empty or half written while DOSBox works on it. Only a last byte of
  // 1Ah counts as complete.
  const bool written = DosBoxSession::wait_until([&] {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in || in.tellg() <= 0) return false;
    in.seekg(-1, std::ios::end);
    return in.get() == kEndOfFile;
  });
  if (!written) throw std::runtime_error("S:\\" + name + " was not written");
}

MirrorStation::MirrorStation(const std::vector<fs::path>& drive_c_files, const fs::path& shared, platform::ClockStart clock,
                             std::vector<platform::dos::BuiltinProgram> programs, bool expanded_memory)
    : station_([&] {
        platform::MachineSettings s;
        s.clock = clock;
        // Without expanded memory a program such as QX has to swap to disk.
        if (!expanded_memory) s.ems_pages = 0;
        s.drives['S'] = shared;
        return s;
      }()) {
  // Done before the boot, so the files are there when COMMAND starts. copy_file throws if a name
  // is already taken.
  for (const fs::path& file : drive_c_files) fs::copy_file(file, station_.drive_c() / file.filename());
  // The lambda holds this, so the MirrorStation must stay at its address for as long as its
  // station can run SNAP.
  platform::dos::BuiltinProgram snap{"SNAP", kSnapParagraphs, [this](platform::Machine& m, const platform::dos::ProcessStart& start) {
                                       run_snap(m, start);
                                     }};
  programs.push_back(std::move(snap));
  station_.boot("COMMAND", std::move(programs));
}

// As SNAP.COM shows itself at the prompt: its banner when it installs, nothing else. It ends
// rather than staying resident, which leaves the same screen.
void MirrorStation::run_snap(platform::Machine& m, const platform::dos::ProcessStart& start) {
  const std::string& tail = start.command_tail;
  // The letter may stand anywhere in the tail, in either case. T copies the screen and is tested
  // first, W does nothing, and any other tail prints the banner.
  if (tail.find_first_of("Tt") != std::string::npos) {
    snapshots_.push_back(read_text_screen(m.memory()));
  } else if (tail.find_first_of("Ww") == std::string::npos) {
    // The scratch area starts right after the process header, in the paragraphs that
    // kSnapParagraphs asks for.
    station::DosCalls dos(m, {static_cast<std::uint16_t>(start.psp + station::kProcessHeaderParagraphs), 0});
    dos.print_line(kSnapBanner);
  }
}

void MirrorStation::type(const std::string& text) {
  for (const char c : text) {
    // A tick before each character lets the machine run between keys instead of getting the whole
    // text at once.
    station_.ticks(1);
    station_.type(std::string(1, c));
  }
}

void MirrorStation::press(const std::string& chord) {
  station_.ticks(1);
  station_.press(chord);
}

void MirrorStation::settle() {
  // 182 / 10000 is 18.2 ticks per 1000 ms, with the fraction dropped: 1000 ms would give 18 ticks,
  // and anything under 55 ms none.
  constexpr auto kTicks = static_cast<std::uint64_t>(kSettle.count() * 182 / 10000);  // the timer's 18.2 ticks a second
  station_.ticks(kTicks);
}

}  // namespace quillbox::realpc_test
