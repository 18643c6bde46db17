// Where a station is on the host: the words that choose it, its drives, the message directory
// and user its C:\QX.CFG names, its message files and what waits in them. Every host command
// finds a station through this.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/drives/volume.h"
#include "platform/assembly/settings.h"
#include "station/host/result.h"
#include "station/watch/file_watch.h"

namespace quillbox::station {

// The words that choose a station: --user, --shared, --home, --sound; the rest are left over.
struct SetupWords {
  std::optional<std::string> user;
  std::optional<std::filesystem::path> shared;
  std::optional<std::filesystem::path> home;
  bool sound = false;
  std::vector<std::string> rest;  // the options every station takes
};
// --user NAME is checked here: a name DOS cannot give a file is refused.
Result<SetupWords> split_setup_words(const std::vector<std::string>& words);
// The same for a command that only finds a station on the host (`command`: messages, config),
// which takes those words and --drive alone.
Result<SetupWords> split_finding_words(const std::vector<std::string>& words, const std::string& command);
std::string login_name();
// The user the words name, as a message file is named: --user NAME by dos_user_name, else the
// login by message_user_name.
std::string setup_user(const SetupWords& setup);
std::filesystem::path default_home();
bool has_drive_option(const std::vector<std::string>& words);
// The drives of the station the words name: those of its --drive options, else C: and S: of
// the default station's layout (created by nothing here). Refused on bad words.
Result<std::map<char, std::filesystem::path>> station_drives(const SetupWords& setup);

// Where a station's messages are: its message directory as a DOS prefix, the user its
// configuration names, and the drives that directory is resolved through.
struct MessageLocation {
  std::map<char, std::filesystem::path> drives;
  std::string message_directory;  // e.g. "S:\"
  std::string user;
  std::optional<std::filesystem::path> file(const std::string& name) const;
  // The same file, to be read through its drive only.
  std::optional<WatchedFile> watched(const std::string& name) const;
};

// From the station's C:\QX.CFG; refused when it cannot be read or names no location.
Result<MessageLocation> read_message_location(const std::map<char, std::filesystem::path>& drives);

// The notes in the own file and the broadcasts that came after those seen on the station's C:
// (none seen without one), and the line that says so: "BOB: 2 messages waiting, 1 new broadcast".
struct WaitingNotes {
  std::size_t own = 0, broadcasts = 0;
};
WaitingNotes waiting_notes(const MessageLocation& where, const std::string& user, const std::filesystem::path& drive_c);
std::string waiting_text(const std::string& user, const WaitingNotes& waiting);


// A message file of `where` to watch or count: on a host drive, else on the share drive of
// `settings` it lies on, through `share` (one connection, made at the first such file, with a
// short timeout); nothing when it is on neither.
std::optional<WatchedFile> watched_message(const platform::MachineSettings& settings, const MessageLocation& where,
                                           const std::string& name, std::shared_ptr<const platform::dos::Volume>& share);

}  // namespace quillbox::station
