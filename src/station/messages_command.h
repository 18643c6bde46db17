// "quillbox messages": a message file's records on the Linux side, and "--follow" for new ones.
// Also how the host side finds a station's message files, which the new-message notice and
// "quillbox send" share.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "station/file_watch.h"

namespace quillbox::station {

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

// From the station's C:\QX.CFG; nothing (and `error` set) when it cannot be read.
std::optional<MessageLocation> read_message_location(const std::map<char, std::filesystem::path>& drives,
                                                     std::string& error);

// The notes in the own file and the broadcasts that came after those seen on the station's C:
// (none seen without one), and the line that says so: "BOB: 2 messages waiting, 1 new broadcast".
struct WaitingNotes {
  std::size_t own = 0, broadcasts = 0;
};
WaitingNotes waiting_notes(const MessageLocation& where, const std::string& user, const std::filesystem::path& drive_c);
std::string waiting_text(const std::string& user, const WaitingNotes& waiting);

// Prints every complete record of `file` after the first `already` records (blank lines between
// them, `separate_first` puts one before the first); returns how many records the file holds.
std::size_t print_records(const std::string& file_bytes, std::size_t already, bool separate_first, std::ostream& out);

int run_messages_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& errors);
std::string messages_command_help();

}  // namespace quillbox::station
