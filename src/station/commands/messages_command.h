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

#include "station/host/station_place.h"
#include "station/watch/file_watch.h"

namespace quillbox::station {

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
