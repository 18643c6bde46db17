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


// What `messages` has printed of one file, record by record (a hash of each, in file order), to
// tell the records a change added from those it only rewrote.
class PrintedRecords {
 public:
  // Reads `file` piece by piece (never whole) and prints its new records, a blank line between
  // two: those after the longest run from its start that matches what was printed before. A file
  // that now holds only a beginning of that (cut by an erase, or caught while being rewritten)
  // prints nothing and leaves what was printed as it was.
  Found print_new(const WatchedFile& file, std::ostream& out);
  // How many records the file held at the last print.
  std::size_t records() const { return printed_.size(); }

 private:
  std::vector<std::size_t> printed_;
  bool anything_out_ = false;
};

int run_messages_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& errors);
std::string messages_command_help();

}  // namespace quillbox::station
