/*
 * Reads the settings the host side needs out of C:\QX.CFG and finds the host files behind DOS
 * message paths. The file's text goes through configuration_items, which keeps every item at a
 * fixed position, and the parsers then index into that list. Paths go through resolve, which
 * leaves the search to the drive layer and comes back empty when it fails; why_off_the_drives
 * walks the directories again to put the reason into words. Nothing is cached, so each call sees
 * the drives and the file as they are then.
 */
#include "station/host/station_configuration.h"

#include "platform/host/cp437.h"
#include "platform/dos/drives/drives.h"
#include "platform/dos/drives/names.h"
#include "platform/host/host_file.h"
#include "startup/configuration.h"

namespace quillbox::station {

namespace {
constexpr char kEndOfFile = 0x1A;

// An item of blanks alone becomes an empty string rather than vanishing, so the items after it
// keep their positions.
std::string trimmed(std::string_view item) {
  const auto first = item.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  return std::string(item.substr(first, item.find_last_not_of(' ') - first + 1));
}

// One file in both views: the DOS path parts, for reading through the drive, and the full host
// path.
struct Resolved {
  char drive;
  std::vector<std::string> dos_parts;
  std::filesystem::path host;
};

// A path without a drive letter is taken on C:. The host path is the drive's root, then the
// directories found below it, then the file's name, so "S:\MSGS\BOB.MSG" ends up as the directory
// and file entries under the root mapped for S:.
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

std::vector<std::string> configuration_items(std::string_view file) {
  // With no end-of-file mark find gives npos, and substr then keeps the whole file.
  file = file.substr(0, file.find(kEndOfFile));
  std::vector<std::string> items;
  std::string item;
  for (std::size_t i = 0; i < file.size(); ++i) {
    const char c = file[i];
    // Empty items between separators are kept: "A,,B" gives "A", "" and "B". Dropping them would
    // shift every later item away from its index.
    if (c == ',' || c == '\r') {
      items.push_back(trimmed(item));
      item.clear();
      if (c == '\r' && i + 1 < file.size() && file[i + 1] == '\n') ++i;
    } else if (c != '\n') {
      // A lone line feed never gets here, so the text on both sides of it joins: "A\nB" becomes
      // the one item "AB".
      item += c;
    }
  }
  // Text after the last separator counts only if it is not blank, so a file ending in CR LF gains
  // no extra empty item.
  if (!trimmed(item).empty()) items.push_back(trimmed(item));
  return items;
}

std::optional<StationConfiguration> parse_station_configuration(std::string_view file) {
  const auto items = configuration_items(file);
  // kItemUser is 4, so four items are refused and five are enough; the check also covers the
  // smaller index of the message directory.
  if (items.size() <= kItemUser) return std::nullopt;
  return StationConfiguration{items[kItemMessageDirectory], items[kItemUser]};
}

bool has_bare_line_feeds(std::string_view file) {
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\n' && (i == 0 || file[i - 1] != '\r')) return true;
  }
  return false;
}

// Looks back in the input, not the output, so an existing CR LF passes unchanged while "A\n\nB"
// becomes "A\r\n\r\nB".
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
  return host_path(resolve(drives, dos_message_path(message_directory, name)));
}

std::optional<WatchedFile> watched_message_file(const std::map<char, std::filesystem::path>& drives,
                                                const std::string& message_directory, const std::string& name) {
  auto resolved = resolve(drives, dos_message_path(message_directory, name));
  if (!resolved) return std::nullopt;
  // The at() cannot throw, since resolve has already refused a drive letter missing from this map.
  auto drive = platform::dos::HostDrive::open(drives.at(resolved->drive));
  if (!drive) return std::nullopt;
  // The watched file shares ownership of the opened drive, so the drive stays open as long as the
  // file needs it, beyond this call.
  return WatchedFile(std::make_shared<const platform::dos::HostDrive>(std::move(*drive)), std::move(resolved->dos_parts),
                     std::move(resolved->host));
}

namespace {

// The entry of `dir` that DOS shows as `dos_name`, if any.
std::optional<std::filesystem::path> entry_named(const std::filesystem::path& dir, const std::string& dos_name) {
  std::error_code ec;
  // Names are compared in their DOS form, so the host name may be spelt differently. A directory
  // that can't be read ends the loop and looks the same as one without the entry.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (platform::dos::dos_name_of_host(it->path().filename().string()) == dos_name) return it->path();
  }
  return std::nullopt;
}

// Whether the way goes on through `entry`: a directory; refused saying what it is instead.
Result<void> check_way_through(const std::filesystem::path& entry) {
  std::error_code ec;
  // symlink_status looks at the entry itself; status would follow a link to a directory and report
  // it as a directory. The refusals have no subject because the caller puts the path in front.
  switch (std::filesystem::symlink_status(entry, ec).type()) {
    case std::filesystem::file_type::symlink: return fail("is a symbolic link, which the drive never follows");
    case std::filesystem::file_type::fifo: return fail("is a FIFO, not a directory");
    case std::filesystem::file_type::directory: return {};
    default: return fail("is not a directory");
  }
}

}  // namespace

// Does not test whether the path resolves; it only explains, so call it once a lookup has failed.
// Even if every directory on the way passes, it still returns a sentence.
std::string why_off_the_drives(const std::map<char, std::filesystem::path>& drives,
                               const std::string& message_directory, const std::string& name) {
  const std::string dos_path = dos_message_path(message_directory, name);
  const auto parsed = platform::dos::parse_path(dos_path);
  if (!parsed) return dos_path + " is no DOS path";
  const char letter = parsed->drive.value_or('C');
  if (!drives.contains(letter)) return std::string("drive ") + letter + ": is not one of the station's host drives";
  std::filesystem::path host = drives.at(letter);
  std::string shown = std::string(1, letter) + ":";
  // The last part is the message file itself and is left out: for "S:\MSGS\BOB.MSG" only MSGS is
  // checked.
  for (std::size_t i = 0; i + 1 < parsed->parts.size(); ++i) {
    const std::string& part = parsed->parts[i];
    if (part == "." || part == "..") return dos_path + " steps out of its directory";
    shown += "\\" + part;
    const auto entry = entry_named(host, platform::dos::canonical_name(part));
    if (!entry) return shown + " does not exist in " + host.string();
    if (const Result<void> way = check_way_through(*entry); !way.ok())
      return shown + " (" + entry->string() + ") " + way.error();
    // Steps into the host's own spelling of the directory, so the next part is searched for in the
    // right place.
    host = *entry;
  }
  return dos_path + " is not on the station's drives";
}

std::optional<std::filesystem::path> host_configuration_file(const std::map<char, std::filesystem::path>& drives) {
  return host_path(resolve(drives, "C:\\" + std::string(kConfigurationName)));
}

Result<std::string> read_host_configuration(const std::map<char, std::filesystem::path>& drives) {
  const auto file = host_configuration_file(drives);
  // The host directory is added only when C: is mapped, which also keeps at() from throwing.
  if (!file) return fail("no C:\\QX.CFG" + (drives.contains('C') ? " in " + drives.at('C').string() : std::string()));
  std::string refusal;
  auto bytes = platform::read_host_regular_file(*file, refusal);
  if (!bytes) return fail("cannot read C:\\QX.CFG (" + file->string() + "): " + refusal);
  return std::move(*bytes);
}

std::optional<std::string> hot_key_chord(const std::string& modifier_word, const std::string& key_word) {
  const std::string modifier = program::normalise_modifier(modifier_word);
  const std::string key = program::normalise_key(key_word);
  // SHF stands for both shift keys held together, so the chord names the left and the right one.
  const std::map<std::string, std::string> modifiers = {{"ALT", "alt+"}, {"CTR", "ctrl+"}, {"SHF", "lshift+rshift+"}};
  std::string chord = modifiers.contains(modifier) ? modifiers.at(modifier) : "";
  // hot_key_code_for decides what is valid, with 0 meaning no hot key. An unknown modifier merely
  // leaves the prefix empty until this check. CTR with Q, if accepted, gives "ctrl+q".
  if (program::hot_key_code_for(modifier, key) == 0) return std::nullopt;
  // tolower is undefined for negative values, which a plain char above 127 can have, hence the
  // cast to unsigned char.
  for (char c : key) chord += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return chord;
}

// Three outcomes: a failure when the file can't be read, success holding nothing when there are
// fewer than seven items or the words make no chord, and success holding the chord. Callers must
// check ok() before looking at the optional.
Result<std::optional<std::string>> configured_hot_key(const std::map<char, std::filesystem::path>& drives) {
  const Result<std::string> bytes = read_host_configuration(drives);
  if (!bytes.ok()) return fail(bytes.error());
  const auto items = configuration_items(bytes.value());
  if (items.size() <= kItemHotKey) return std::optional<std::string>();
  return hot_key_chord(items[kItemHotKeyModifier], items[kItemHotKey]);
}

}  // namespace quillbox::station
