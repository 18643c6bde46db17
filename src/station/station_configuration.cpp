/*
 * Turns the text of a station's configuration file into items and finds the host files behind DOS
 * paths. Parsing runs through configuration_items, which splits the text, and then picks two items
 * by their position. The path functions all go through resolve, which lets the DOS drive rules
 * work on a drive map and joins the result to the host directory. They give nothing when a path
 * does not resolve, and no state is kept between calls.
 */
#include "station/station_configuration.h"

#include "platform/cp437.h"
#include "platform/dos/drives.h"
#include "platform/host_file.h"

namespace quillbox::station {

namespace {
constexpr char kEndOfFile = 0x1A;
constexpr std::size_t kMessageDirectoryItem = 1, kUserItem = 4;

std::string trimmed(std::string_view item) {
  const auto first = item.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  return std::string(item.substr(first, item.find_last_not_of(' ') - first + 1));
}

struct Resolved {
  char drive;
  std::vector<std::string> dos_parts;
  std::filesystem::path host;
};

std::optional<Resolved> resolve(const std::map<char, std::filesystem::path>& drives, const std::string& dos_path) {
  platform::dos::ResolvedPath out;
  if (platform::dos::Drives(drives).resolve(dos_path, 'C', false, out) != 0) return std::nullopt;
  const auto root = drives.find(out.drive);
  if (root == drives.end()) return std::nullopt;
  std::filesystem::path host = root->second;
  for (const auto& name : out.host.place.from_root) host /= name;
  return Resolved{out.drive, std::move(out.parts), host / out.host.place.name};
}

std::optional<std::filesystem::path> host_path(const std::optional<Resolved>& resolved) {
  if (!resolved) return std::nullopt;
  return resolved->host;
}
}  // namespace

// Blank items between separators are kept because callers count positions: "A,,B" gives A, an
// empty item and B. A line feed without a carriage return separates nothing, so "A\nB" is the
// single item AB.
std::vector<std::string> configuration_items(std::string_view file) {
  // With no end-of-file byte, find gives npos and substr keeps the whole text.
  file = file.substr(0, file.find(kEndOfFile));
  std::vector<std::string> items;
  std::string item;
  for (std::size_t i = 0; i < file.size(); ++i) {
    const char c = file[i];
    if (c == ',' || c == '\r') {
      items.push_back(trimmed(item));
      item.clear();
      if (c == '\r' && i + 1 < file.size() && file[i + 1] == '\n') ++i;
    } else if (c != '\n') {
      item += c;
    }
  }
  // A last item may lack its line end, but a blank remainder adds no item.
  if (!trimmed(item).empty()) items.push_back(trimmed(item));
  return items;
}

std::optional<StationConfiguration> parse_station_configuration(std::string_view file) {
  const auto items = configuration_items(file);
  if (items.size() <= kUserItem) return std::nullopt;
  return StationConfiguration{items[kMessageDirectoryItem], items[kUserItem]};
}

bool has_bare_line_feeds(std::string_view file) {
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\n' && (i == 0 || file[i - 1] != '\r')) return true;
  }
  return false;
}

// Looks back in the input, not the output: "a\nb\r\n" becomes "a\r\nb\r\n", and a second pass
// changes nothing.
std::string with_dos_line_ends(std::string_view file) {
  std::string out;
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\n' && (i == 0 || file[i - 1] != '\r')) out += '\r';
    out += file[i];
  }
  return out;
}

std::optional<std::filesystem::path> host_message_file(const std::map<char, std::filesystem::path>& drives,
                                                       const std::string& message_directory, const std::string& name) {
  return host_path(resolve(drives, message_directory + name + ".MSG"));
}

std::optional<WatchedFile> watched_message_file(const std::map<char, std::filesystem::path>& drives,
                                                const std::string& message_directory, const std::string& name) {
  auto resolved = resolve(drives, message_directory + name + ".MSG");
  if (!resolved) return std::nullopt;
  // The lookup cannot throw, since resolve succeeds only for a drive letter present in the map.
  auto drive = platform::dos::HostDrive::open(drives.at(resolved->drive));
  if (!drive) return std::nullopt;
  return WatchedFile(std::make_shared<const platform::dos::HostDrive>(std::move(*drive)), std::move(resolved->dos_parts),
                     std::move(resolved->host));
}

std::optional<std::filesystem::path> host_configuration_file(const std::map<char, std::filesystem::path>& drives) {
  return host_path(resolve(drives, "C:\\" + std::string(kConfigurationName)));
}

std::optional<std::string> read_host_configuration(const std::map<char, std::filesystem::path>& drives,
                                                   std::string& error) {
  const auto file = host_configuration_file(drives);
  if (!file) {
    error = "no C:\\QX.CFG" + (drives.contains('C') ? " in " + drives.at('C').string() : std::string());
    return std::nullopt;
  }
  std::string refusal;
  auto bytes = platform::read_host_regular_file(*file, refusal);
  if (!bytes) error = "cannot read C:\\QX.CFG (" + file->string() + "): " + refusal;
  return bytes;
}

}  // namespace quillbox::station
