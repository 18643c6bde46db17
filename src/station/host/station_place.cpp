#include "station/host/station_place.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "delivery/dos_devices.h"
#include "platform/cp437.h"
#include "platform/dos/names.h"
#include "platform/dos/smb_drive.h"
#include "station/host/station_configuration.h"
#include "station/host/station_options.h"
#include "station/host/station_setup.h"
#include "station/watch/message_records.h"
#include "station/watch/seen_broadcasts.h"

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

std::filesystem::path default_home() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h) return std::filesystem::path(h) / ".quillbox";
  return std::filesystem::current_path() / ".quillbox";
}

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

constexpr int kWatchTimeoutMs = 1000;

// Message directory + name + ".MSG" as DOS names from its drive's root, and that drive.
std::optional<std::pair<char, std::vector<std::string>>> dos_message_file(const std::string& directory,
                                                                          const std::string& name) {
  const auto path = platform::dos::parse_path(dos_message_path(directory, name));
  if (!path) return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& part : path->parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    if (!platform::dos::valid_name(part)) return std::nullopt;
    parts.push_back(platform::dos::canonical_name(part));
  }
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

std::optional<MessageLocation> read_message_location(const std::map<char, std::filesystem::path>& drives,
                                                     std::string& error) {
  const auto bytes = read_host_configuration(drives, error);
  if (!bytes) return std::nullopt;
  const auto cfg = parse_station_configuration(*bytes);
  if (!cfg) {
    error = host_configuration_file(drives)->string() + " does not name a message directory and a user";
    return std::nullopt;
  }
  return MessageLocation{drives, cfg->message_directory, cfg->user};
}

WaitingNotes waiting_notes(const MessageLocation& where, const std::string& user, const std::filesystem::path& drive_c) {
  return WaitingNotes{records_of(where.watched(user)),
                      new_broadcasts(records_of(where.watched(std::string(kBroadcastName))), seen_broadcasts(drive_c))};
}

std::string waiting_text(const std::string& user, const WaitingNotes& waiting) {
  return user + ": " + std::to_string(waiting.own) + (waiting.own == 1 ? " message" : " messages") + " waiting, " +
         std::to_string(waiting.broadcasts) + (waiting.broadcasts == 1 ? " new broadcast" : " new broadcasts");
}

}  // namespace quillbox::station
