// A message file read on the host side: its framed records, how many there are, and a record as
// UTF-8 text for a Linux terminal. Only stations write message files; this only reads them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/function_ref.h"

namespace quillbox::station {

// The bytes before the end-of-file mark.
std::string_view before_end_mark(std::string_view file);

// How many records the file holds: each starts with an empty line and the frame's top-left
// corner, so a record is counted as soon as its first bytes are there.
std::size_t count_records(std::string_view file);

using Record = std::vector<std::string>;  // a record's code page 437 lines, without line ends

// The complete records (top border to bottom border, whole lines), each as its code page 437
// lines without line ends. Empty lines, an erase's blank line and a record still being
// appended are left out.
std::vector<Record> complete_records(std::string_view file);

// The same records from a file given piece by piece, so that a large file is never held whole.
class RecordScanner {
 public:
  // The next bytes of the file; `each` gets every record they complete. Nothing after the end
  // mark counts.
  void feed(std::string_view bytes, platform::FunctionRef<void(const Record&)> each);

 private:
  void take_line(std::string_view line, platform::FunctionRef<void(const Record&)> each);
  std::string partial_line_;
  Record current_;
  bool inside_ = false;
  bool ended_ = false;
};

// A record's lines in UTF-8, each ended by `line_end`; the 0xBF a typed comma became shows as
// the comma.
std::string record_as_utf8(const std::vector<std::string>& lines, std::string_view line_end = "\n");

}  // namespace quillbox::station
