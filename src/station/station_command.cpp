#include "station/station_command.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>

#include "delivery/dos_devices.h"
#include "platform/cp437.h"
#include "platform/dos/names.h"
#include "platform/dos/smb_drive.h"
#include "platform/pc.h"
#include "station/command_words.h"
#include "station/config_command.h"
#include "station/host_signals.h"
#include "station/messages_command.h"
#include "station/popup_command.h"
#include "station/send_command.h"
#include "station/station_configuration.h"
#include "station/host_terminal.h"
#include "station/station_options.h"
#include "station/station_programs.h"
#include "station/share_check.h"
#include "station/station_lock.h"
#include "station/station_setup.h"
#include "startup/startup_sequence.h"
#include "station/terminal_station.h"

namespace quillbox::station {

SetupWords split_setup_words(const std::vector<std::string>& words) {
  SetupWords out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--sound") {
      out.sound = true;
      continue;
    }
    const bool takes_value = w == "--user" || w == "--shared" || w == "--home";
    if (!takes_value) {
      out.rest.push_back(w);
      continue;
    }
    if (i + 1 >= words.size()) {
      out.error = w + " needs a value";
      return out;
    }
    const std::string& v = words[++i];
    if (w == "--user") {
      std::string refusal;
      if (!dos_user_name(v, refusal)) out.error = "--user " + refusal;
      out.user = v;
    }
    if (w == "--shared") out.shared = is_share_url(v) ? std::filesystem::path(v) : std::filesystem::absolute(v);
    if (w == "--home") out.home = std::filesystem::absolute(v);
  }
  return out;
}

// Tries USER, then the password entry of the real user id, then the login on the terminal, and
// passes over an empty USER or an empty entry. The fixed last name means default_layout is given a
// name even where the host knows none.
std::string login_name() {
  if (const char* u = std::getenv("USER"); u != nullptr && *u) return u;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_name != nullptr && *pw->pw_name) return pw->pw_name;
  if (const char* l = getlogin(); l != nullptr) return l;
  return "user";
}

std::string setup_user(const SetupWords& setup) {
  std::string refusal;
  if (setup.user) return dos_user_name(*setup.user, refusal).value_or("");
  return message_user_name(login_name());
}

// An unset or empty HOME falls back to the current directory, so the default station then depends
// on where the command was started.
std::filesystem::path default_home() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h) return std::filesystem::path(h) / ".quillbox";
  return std::filesystem::current_path() / ".quillbox";
}

// Accepts "--drive" as a word of its own and the joined "--drive=C=DIR"; the position 0 given to
// rfind makes it a test of the word's beginning. A single hit turns the default layout off as a
// whole: with only C: given, no S: is added.
bool has_drive_option(const std::vector<std::string>& words) {
  for (const auto& w : words) {
    if (w == "--drive" || w.rfind("--drive=", 0) == 0) return true;
  }
  return false;
}

std::map<char, std::filesystem::path> station_drives(const SetupWords& setup, std::string& error) {
  if (has_drive_option(setup.rest)) {
    const ParsedOptions parsed = parse_station_options(setup.rest, std::filesystem::current_path());
    if (!parsed.options) {
      error = parsed.error;
      return {};
    }
    return parsed.options->settings.drives;
  }
  const StationLayout layout =
      default_layout(setup.home.value_or(default_home()), setup_user(setup), setup.shared);
  if (is_share_url(layout.shared.string())) {
    error = "--shared " + layout.shared.string() + ": this command reads host directories only";
    return {};
  }
  return {{'C', layout.drive_c}, {'S', layout.shared}};
}

namespace {

// An upper limit in milliseconds for the connection that watches a share.
constexpr int kWatchTimeoutMs = 1000;

// Message directory + name + ".MSG" as DOS names from its drive's root, and that drive.
std::optional<std::pair<char, std::vector<std::string>>> dos_message_file(const std::string& directory,
                                                                          const std::string& name) {
  // Works on the names alone and touches no drive, so the file need not exist yet.
  const auto path = platform::dos::parse_path(directory + name + ".MSG");
  if (!path) return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& part : path->parts) {
    if (part == ".") continue;
    // A ".." takes back the name before it and at the root does nothing, so the path cannot climb
    // out of its drive: MAIL, "..", "..", ANNA.MSG ends as ANNA.MSG in the root.
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    if (!platform::dos::valid_name(part)) return std::nullopt;
    parts.push_back(platform::dos::canonical_name(part));
  }
  // A path without a drive letter counts as one on C:.
  return std::pair{path->drive.value_or('C'), parts};
}

}  // namespace

std::optional<WatchedFile> watched_message(const platform::MachineSettings& settings, const MessageLocation& where,
                                           const std::string& name,
                                           std::shared_ptr<const platform::dos::Volume>& share) {
  if (auto host = where.watched(name)) return host;
  const auto dos = dos_message_file(where.message_directory, name);
  if (!dos || !settings.share_drives.contains(dos->first)) return std::nullopt;
  if (!share) {
    // A short timeout: the station's loop polls through this connection.
    platform::ShareDrive watching = settings.share_drives.at(dos->first);
    watching.timeout_ms = std::min(watching.timeout_ms, kWatchTimeoutMs);
    share = std::make_shared<platform::dos::SmbDrive>(watching);
  }
  return WatchedFile(share, dos->second);
}

// The own and the broadcast message file of the station's C:\QX.CFG, on a host directory or a
// share drive (watched through a connection of its own); nothing to watch when it cannot be
// read (the program then says so itself).
std::optional<NoticeFiles> notice_files(const platform::MachineSettings& settings) {
  std::string error;
  const auto where = read_message_location(settings.drives, error);
  if (!where) return std::nullopt;
  std::shared_ptr<const platform::dos::Volume> share;
  const auto own = watched_message(settings, *where, where->user, share);
  const auto broadcast = watched_message(settings, *where, std::string(kBroadcastName), share);
  if (!own || !broadcast) return std::nullopt;
  return NoticeFiles{*own, *broadcast, platform::cp437_to_utf8(where->user),
                     platform::cp437_to_utf8(where->message_directory + std::string(kBroadcastName) + ".MSG"),
                     settings.drives.at('C')};
}

std::string quillbox_usage() {
  return std::string("usage: quillbox [station] [options]\n"
                     "       quillbox script FILE [options]\n") +
         messages_command_help() + send_command_help() + config_command_help() + popup_command_help() + "options:\n" + station_options_help() + "station options:\n" +
         station_command_help() +
         "  --version          the version, then nothing else\n"
         "  --help, -h         this usage; after a command (quillbox send --help), that command's\n"
         "\n"
         "At the station: the default station's hot key is Alt+Q (QX.CFG on its C: names it).\n"
         "Station keys: Ctrl-] and then s (both Shifts for the next key), l or r (one Shift),\n"
         "c (Ctrl), a (Alt), b (Ctrl-Break), d (dismiss what the status row says), q (throw away the\n"
         "keys still waiting to be typed), Esc (nothing).\n"
         "Leaving: EXIT at the C:\\> prompt, or Ctrl-] and then x.\n";
}

std::string quillbox_version() { return "quillbox " + std::string(program::kVersion) + "\n"; }

std::string station_command_help() {
  return "  --user NAME        the station's user (default: the login name)\n"
         "  --shared DIR       the shared message directory, drive S: (default: <home>/shared)\n"
         "  --home DIR         where default stations live (default: ~/.quillbox)\n"
         "  --sound            play the PC speaker through the sound device (off without one)\n";
}

// The words that chose the station's C:, for a command that must reach the same one (the other
// drives choose nothing there).
std::vector<std::string> choosing_words(const SetupWords& setup) {
  std::vector<std::string> words;
  if (setup.home) words.insert(words.end(), {"--home", setup.home->string()});
  if (setup.user) words.insert(words.end(), {"--user", *setup.user});
  for (std::size_t i = 0; i + 1 < setup.rest.size(); ++i) {
    const std::string& value = setup.rest[i + 1];
    const bool drive_c = value.size() > 1 && (value[0] == 'C' || value[0] == 'c') && value[1] == '=';
    if (setup.rest[i] == "--drive" && drive_c) words.insert(words.end(), {"--drive", value});
  }
  return words;
}

std::optional<TerminalStationStart> prepare_terminal_station(const std::vector<std::string>& words,
                                                             std::string_view command, int& code) {
  code = 2;
  SetupWords setup = split_setup_words(words);
  if (!setup.error.empty()) {
    std::cerr << refusal_line(command, setup.error);
    return std::nullopt;
  }
  std::vector<std::string> options = setup.rest;
  // Every word checked before anything is created.
  const ParsedOptions checked = parse_station_options(options, std::filesystem::current_path());
  std::string refused = checked.error;
  if (checked.options && !checked.options->arguments.empty())
    refused = (command.empty() ? "the station" : std::string(command)) + " takes no " + checked.options->arguments.front();
  if (!refused.empty()) {
    std::cerr << refusal_line(command, refused);
    return std::nullopt;
  }
  // A share that is not mounted must not become a local folder: a named one must be there.
  if (setup.shared) {
    platform::ShareDrive share;  // a share drive is the server's to have; only its URL is checked here
    const std::string error = is_share_url(setup.shared->string()) ? parse_share_url(setup.shared->string(), share)
                                                                  : shared_directory_problem(*setup.shared);
    if (!error.empty()) {
      std::cerr << "quillbox: --shared " << setup.shared->string() << ": " << error << "\n";
      return std::nullopt;
    }
  }
  if (!has_drive_option(options)) {
    const StationLayout layout =
        default_layout(setup.home.value_or(default_home()), setup_user(setup), setup.shared);
    for (const auto& created : create_station(layout)) std::cerr << "quillbox: created " << created.string() << "\n";
    options.insert(options.begin(), {"--drive", "C=" + layout.drive_c.string(), "--drive", "S=" + layout.shared.string()});
  }
  ParsedOptions parsed = parse_station_options(options, std::filesystem::current_path());
  if (!parsed.options) {
    std::cerr << "quillbox: " << parsed.error << "\n";
    return std::nullopt;
  }
  if (const std::string problem = share_drives_problem(parsed.options->settings); !problem.empty()) {
    std::cerr << "quillbox: " << problem << "\n";
    return std::nullopt;
  }
  // F6 prints somewhere a Linux user finds it: a text file in the station's folder.
  platform::MachineSettings& settings = parsed.options->settings;
  if (settings.printer_output.empty() && settings.printer_command.empty()) {
    settings.printer_output = settings.drives.at('C') / kStationPrintout;
    settings.printer_text = true;
  }
  // Said before the PC boots, so it stands on the terminal's own screen also after the station.
  if (const std::string warning = line_end_warning(parsed.options->settings.drives, choosing_words(setup)); !warning.empty())
    std::cerr << "quillbox: " << warning << "\n";
  // Refused before the terminal is touched: the one running on this C: keeps it as it is.
  LockResult lock = take_station_lock(parsed.options->settings.drives.at('C'), kStationWayOut);
  if (!lock.lock) {
    std::cerr << "quillbox: " << lock.refusal << "\n";
    return std::nullopt;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::cerr << "quillbox: the station needs a terminal (for scripts use: quillbox script FILE)\n";
    return std::nullopt;
  }
  if (const std::string warning = message_directory_warning(parsed.options->settings); !warning.empty())
    std::cerr << "quillbox: " << warning << "\n";
  code = 0;
  return TerminalStationStart{std::move(*parsed.options), std::move(setup), std::move(*lock.lock)};
}

namespace {

// What the station posts on its status row about its QX.CFG, the user name checked against the
// devices of the booted PC's DOS as the program's own file opening would meet them.
std::vector<std::string> station_warnings(platform::Pc& pc, const platform::MachineSettings& settings,
                                          const SetupWords& setup) {
  std::vector<std::string> warnings = configuration_notices(settings.drives, choosing_words(setup));
  std::string error;
  if (const auto where = read_message_location(settings.drives, error); where && delivery::is_dos_device(pc.machine(), where->user))
    warnings.push_back("C:\\QX.CFG line 5: the user " + platform::cp437_to_utf8(where->user) +
                       " is a DOS device, not a message file name");
  return warnings;
}

}  // namespace

int run_station_command(const std::vector<std::string>& words) {
  for (const auto& w : words) {
    if (w == "--help" || w == "-h") {
      std::cout << quillbox_usage();
      return 0;
    }
    if (w == "--version") {
      std::cout << quillbox_version();
      return 0;
    }
  }
  int code = 0;
  std::optional<TerminalStationStart> start = prepare_terminal_station(words, "", code);
  if (!start) return code;
  const std::optional<NoticeFiles> notice = notice_files(start->options.settings);
  // Before the PC and the sound device start threads of their own, so that every thread has the
  // ending signals blocked and they reach the station's loop; blocked until the terminal is back.
  SignalWatch signals;
  platform::Pc pc(start->options.settings, station_registry());
  pc.boot();
  const std::vector<std::string> warnings = station_warnings(pc, start->options.settings, start->setup);
  return reporting_machine_faults([&] {
    HostTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
    std::optional<SpeakerPlayer> speaker;
    if (start->setup.sound) speaker.emplace();
    return run_terminal_station(pc, terminal, speaker ? &*speaker : nullptr, notice ? &*notice : nullptr, &signals,
                                warnings);
  });
}

int reporting_machine_faults(const std::function<int()>& run) {
  std::string fault;
  int code = 1;
  try {
    code = run();  // the terminal is put back before a fault is said
  } catch (const platform::MachineFault& f) {
    fault = f.what();
  }
  if (!fault.empty()) std::cerr << "quillbox: " << fault << "\n";
  return code;
}

}  // namespace quillbox::station
