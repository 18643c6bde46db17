/*
 * Finds a station on the host and counts what waits for it. Words that choose the station are
 * split from the rest; together they give a map of drives, either from --drive options or from the
 * default layout. Through those drives QX.CFG is read, and its message directory and user make a
 * MessageLocation. Message files are then resolved from that location, on a host drive first and,
 * in watched_message, over a share connection the caller keeps. Bad words and an unusable
 * configuration come back as errors, while a name that resolves to no file counts as zero records.
 */
#include "station/host/station_place.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "delivery/dos_devices.h"
#include "platform/host/cp437.h"
#include "platform/dos/drives/names.h"
#include "platform/dos/drives/smb_drive.h"
#include "station/host/command_words.h"
#include "station/host/station_configuration.h"
#include "station/host/station_options.h"
#include "station/host/station_setup.h"
#include "station/watch/message_records.h"
#include "station/watch/seen_broadcasts.h"

namespace quillbox::station {

// Words it does not know go to `rest` in their order, values included, for a later parser to
// judge: "--drive D=/x --user BOB" leaves "--drive D=/x". A repeated option keeps its last value.
Result<SetupWords> split_setup_words(const std::vector<std::string>& words) {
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
    if (i + 1 >= words.size()) return fail(w + " needs a value");
    const std::string& v = words[++i];
    if (w == "--user") {
      // The converted name is used only for the check; out.user keeps the text as typed, and
      // setup_user converts it again.
      if (const Result<std::string> name = dos_user_name(v); !name.ok()) return fail("--user " + name.error());
      out.user = v;
    }
    // A share URL must skip absolute(), which would put the working directory in front of it.
    if (w == "--shared") out.shared = is_share_url(v) ? std::filesystem::path(v) : std::filesystem::absolute(v);
    if (w == "--home") out.home = std::filesystem::absolute(v);
  }
  return out;
}

Result<SetupWords> split_finding_words(const std::vector<std::string>& words, const std::string& command) {
  Result<SetupWords> setup = split_setup_words(words);
  if (!setup.ok()) return setup;
  if (const std::string unknown = first_unknown_word(setup->rest, {"--drive"}); !unknown.empty())
    return fail(command + " takes no " + unknown);
  // split_setup_words has already taken --sound out of `rest`, so the check for unknown words
  // cannot catch it.
  if (setup->sound) return fail(command + " takes no --sound");
  return setup;
}

// Tries USER, then the password database, then the login of the terminal, each when the one before
// gives nothing, and ends with a fixed name.
std::string login_name() {
  if (const char* u = std::getenv("USER"); u != nullptr && *u) return u;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_name != nullptr && *pw->pw_name) return pw->pw_name;
  if (const char* l = getlogin(); l != nullptr) return l;
  return "user";
}

// Returns an empty string for a --user that DOS cannot use. Words from split_setup_words do not
// get that far, as it refuses such a name.
std::string setup_user(const SetupWords& setup) {
  if (!setup.user) return message_user_name(login_name());
  Result<std::string> name = dos_user_name(*setup.user);
  return name.ok() ? std::move(name).value() : std::string();
}

std::filesystem::path default_home() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h) return std::filesystem::path(h) / ".quillbox";
  return std::filesystem::current_path() / ".quillbox";
}

// The form "--drive=..." counts too, although the parser knows only the two-word form.
// station_drives then passes it to that parser, which refuses it, instead of quietly using the
// default station.
bool has_drive_option(const std::vector<std::string>& words) {
  for (const auto& w : words) {
    if (w == "--drive" || w.rfind("--drive=", 0) == 0) return true;
  }
  return false;
}

Result<std::map<char, std::filesystem::path>> station_drives(const SetupWords& setup) {
  if (has_drive_option(setup.rest)) {
    // The current directory becomes C: when the --drive options name none. Only the host drives
    // are returned; share drives are parsed but left out of this map.
    Result<StationOptions> parsed = parse_station_options(setup.rest, std::filesystem::current_path());
    if (!parsed.ok()) return fail(parsed.error());
    return std::move(parsed->settings.drives);
  }
  const StationLayout layout =
      default_layout(setup.home.value_or(default_home()), setup_user(setup), setup.shared);
  // --shared may hold a URL, which cannot stand in a map of host directories.
  if (is_share_url(layout.shared.string()))
    return fail("--shared " + layout.shared.string() + ": this command reads host directories only");
  return std::map<char, std::filesystem::path>{{'C', layout.drive_c}, {'S', layout.shared}};
}

namespace {

constexpr int kWatchTimeoutMs = 1000;

// Message directory + name + ".MSG" as DOS names from its drive's root, and that drive.
std::optional<std::pair<char, std::vector<std::string>>> dos_message_file(const std::string& directory,
                                                                          const std::string& name) {
  const auto path = platform::dos::parse_path(dos_message_path(directory, name));
  if (!path) return std::nullopt;
  std::vector<std::string> parts;
  // Resolves "." and ".." by text alone: A, "..", MSG leaves MSG, and a ".." at the root is
  // dropped. One invalid name makes the whole path unusable.
  for (const auto& part : path->parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    if (!platform::dos::valid_name(part)) return std::nullopt;
    parts.push_back(platform::dos::canonical_name(part));
  }
  // A message directory without a drive letter is taken to be on C:.
  return std::pair{path->drive.value_or('C'), parts};
}

}  // namespace

std::optional<WatchedFile> watched_message(const platform::MachineSettings& settings, const MessageLocation& where,
                                           const std::string& name,
                                           std::shared_ptr<const platform::dos::Volume>& share) {
  if (auto host = where.watched(name)) return host;
  const auto dos = dos_message_file(where.message_directory, name);
  // This test is also what allows the at() below to be called without throwing.
  if (!dos || !settings.share_drives.contains(dos->first)) return std::nullopt;
  // `share` belongs to the caller and is reused as it is, without comparing drives. Pass the same
  // pointer only with the same settings and message directory.
  if (!share) {
    // A short timeout: the station's loop polls through this connection.
    platform::ShareDrive watching = settings.share_drives.at(dos->first);
    // Only ever lowers the timeout: 5000 becomes 1000, 300 stays 300. `watching` is a copy, so the
    // settings keep their own value.
    watching.timeout_ms = std::min(watching.timeout_ms, kWatchTimeoutMs);
    share = std::make_shared<platform::dos::SmbDrive>(watching);
  }
  return WatchedFile(share, dos->second);
}

namespace {

std::size_t records_of(const std::optional<WatchedFile>& file) {
  return file ? count_records(read_watched(*file).bytes) : 0;
}

}  // namespace

std::optional<std::filesystem::path> MessageLocation::file(const std::string& name) const {
  return host_message_file(drives, message_directory, name);
}

std::optional<WatchedFile> MessageLocation::watched(const std::string& name) const {
  return watched_message_file(drives, message_directory, name);
}

Result<MessageLocation> read_message_location(const std::map<char, std::filesystem::path>& drives) {
  const Result<std::string> bytes = read_host_configuration(drives);
  if (!bytes.ok()) return fail(bytes.error());
  const auto cfg = parse_station_configuration(bytes.value());
  if (!cfg) return fail(host_configuration_file(drives)->string() + " does not name a message directory and a user");
  // The location holds its own copy of the drives and does not depend on the caller's map.
  return MessageLocation{drives, cfg->message_directory, cfg->user};
}

// The own file is counted in full. Broadcasts share one file between users, so the count seen,
// kept on this station's C:, decides how many are new.
WaitingNotes waiting_notes(const MessageLocation& where, const std::string& user, const std::filesystem::path& drive_c) {
  return WaitingNotes{records_of(where.watched(user)),
                      new_broadcasts(records_of(where.watched(std::string(kBroadcastName))), seen_broadcasts(drive_c))};
}

// Only exactly 1 takes the singular, so zero reads "0 messages waiting".
std::string waiting_text(const std::string& user, const WaitingNotes& waiting) {
  return user + ": " + std::to_string(waiting.own) + (waiting.own == 1 ? " message" : " messages") + " waiting, " +
         std::to_string(waiting.broadcasts) + (waiting.broadcasts == 1 ? " new broadcast" : " new broadcasts");
}

}  // namespace quillbox::station
