// "quillbox station [options]" and "quillbox" alone: a station in the host terminal.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings.h"
#include "station/messages_command.h"
#include "station/station_lock.h"
#include "station/station_options.h"

namespace quillbox::station {

// The words that choose a station: --user, --shared, --home, --sound; the rest are left over.
struct SetupWords {
  std::optional<std::string> user;
  std::optional<std::filesystem::path> shared;
  std::optional<std::filesystem::path> home;
  bool sound = false;
  std::vector<std::string> rest;  // the options every station takes
  std::string error;
};
// --user NAME is checked here: a name DOS cannot give a file is an error.
SetupWords split_setup_words(const std::vector<std::string>& words);
std::string login_name();
// The user the words name, as a message file is named: --user NAME by dos_user_name, else the
// login by message_user_name.
std::string setup_user(const SetupWords& setup);
std::filesystem::path default_home();
bool has_drive_option(const std::vector<std::string>& words);
// The drives of the station the words name: those of its --drive options, else C: and S: of
// the default station's layout (created by nothing here). Empty with `error` set on bad words.
std::map<char, std::filesystem::path> station_drives(const SetupWords& setup, std::string& error);

// Where F6 prints on a station without --printer: this file on its C:, as UTF-8 text.
inline constexpr const char* kStationPrintout = "PRINTOUT.TXT";

// A station in this terminal as the words choose it: its words checked, the default station
// created when no --drive is given, its C: locked and a terminal there. Empty when refused (said
// on stderr, `code` set); `command` names the command in a refusal ("" for the station itself).
struct TerminalStationStart {
  StationOptions options;
  SetupWords setup;
  StationLock lock;
};
std::optional<TerminalStationStart> prepare_terminal_station(const std::vector<std::string>& words,
                                                             std::string_view command, int& code);

// Runs `run` (which owns the terminal); a machine fault it throws is said on stderr once the
// terminal is back, and gives the status 1.
int reporting_machine_faults(const std::function<int()>& run);

// A message file of `where` to watch or count: on a host drive, else on the share drive of
// `settings` it lies on, through `share` (one connection, made at the first such file, with a
// short timeout); nothing when it is on neither.
std::optional<WatchedFile> watched_message(const platform::MachineSettings& settings, const MessageLocation& where,
                                           const std::string& name, std::shared_ptr<const platform::dos::Volume>& share);

// With no drive options given, the default station of the login user (created if missing) is
// used: --user NAME, --shared DIR and --home DIR (default ~/.quillbox) choose another.
int run_station_command(const std::vector<std::string>& words);
std::string station_command_help();
// The whole usage: commands, options, the hot key, the station keys and how to leave.
std::string quillbox_usage();
std::string quillbox_version();

}  // namespace quillbox::station
