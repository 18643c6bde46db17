// C:\QX.CFG as the host side sees it: the message directory and the user it names, where that
// directory is on the host through the station's drives, and whether its lines end as DOS
// needs. The program on the PC reads the file itself; this never changes what it reads.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station/host/result.h"
#include "station/watch/file_watch.h"

namespace quillbox::station {

constexpr std::string_view kConfigurationName = "QX.CFG";
constexpr std::string_view kBroadcastName = "EVRYBODY";
constexpr std::string_view kMessageExtension = ".MSG";

// The items of QX.CFG by their place (from 0): line 2 the message directory, line 5 the user,
// lines 6 and 7 the hot key's modifier and key.
constexpr std::size_t kItemMessageDirectory = 1, kItemUser = 4, kItemHotKeyModifier = 5, kItemHotKey = 6;

// A message file as DOS names it: the message directory, the name and ".MSG" ("S:\BOB.MSG").
inline std::string dos_message_path(const std::string& message_directory, const std::string& name) {
  return message_directory + name + std::string(kMessageExtension);
}

// The items as the program's item reader splits them: at a comma or CR (with its LF), blanks
// around dropped, a lone LF no separator, up to the end-of-file mark.
std::vector<std::string> configuration_items(std::string_view file);

struct StationConfiguration {
  std::string message_directory;  // item 2, a DOS path prefix such as "S:\"
  std::string user;               // item 5
};
// Nothing when the file holds fewer than five items.
std::optional<StationConfiguration> parse_station_configuration(std::string_view file);

// A line feed with no carriage return before it: DOS would not end the line there.
bool has_bare_line_feeds(std::string_view file);
// Every bare line feed preceded by a carriage return.
std::string with_dos_line_ends(std::string_view file);

// The host file of message directory + name + ".MSG" through `drives` (drive C: the default),
// as the PC's DOS would find it; nothing when the path leads off the mapped drives.
std::optional<std::filesystem::path> host_message_file(const std::map<char, std::filesystem::path>& drives,
                                                       const std::string& message_directory, const std::string& name);
// The same file as a file of its drive, to be read through the drive alone: a link swapped in
// or a directory renamed after this was found never leads a read out of the drive's root.
std::optional<WatchedFile> watched_message_file(const std::map<char, std::filesystem::path>& drives,
                                                const std::string& message_directory, const std::string& name);

// Why message directory + name + ".MSG" leads off the mapped drives, for the one who gave it: the
// drive not mapped, or the first directory on the way that is missing, a link (which a drive
// never follows) or no directory ("S:\MSGS (/srv/shared/msgs) is a symbolic link").
std::string why_off_the_drives(const std::map<char, std::filesystem::path>& drives,
                               const std::string& message_directory, const std::string& name);

// The host file behind C:\QX.CFG (found case-insensitively).
std::optional<std::filesystem::path> host_configuration_file(const std::map<char, std::filesystem::path>& drives);

// The bytes of C:\QX.CFG, read as a host regular file (a FIFO or a directory is refused at
// once); refused naming the file and the reason otherwise.
Result<std::string> read_host_configuration(const std::map<char, std::filesystem::path>& drives);

// The chord of the configured hot-key words ("ALT"/"Q" -> "alt+q"), nothing for words that make
// no chord a script can press.
std::optional<std::string> hot_key_chord(const std::string& modifier, const std::string& key);
// The hot key C:\QX.CFG through `drives` names, as such a chord, nothing when it names none;
// refused when the file cannot be read.
Result<std::optional<std::string>> configured_hot_key(const std::map<char, std::filesystem::path>& drives);

}  // namespace quillbox::station
