// A message file read on the host side: its framed records, how many there are, and a record as
// UTF-8 text for a Linux terminal. Only stations write message files; this only reads them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox::station {

// The bytes before the end-of-file mark.
std::string_view before_end_mark(std::string_view file);

// How many records the file holds: each starts with an empty line and the frame's top-left
// corner, so a record is counted as soon as its first bytes are there.
std::size_t count_records(std::string_view file);

// The complete records (top border to bottom border, whole lines), each as its code page 437
// lines without line ends. Empty lines, an erase's blank line and a record still being
// appended are left out.
std::vector<std::vector<std::string>> complete_records(std::string_view file);

// A record's lines in UTF-8, each ended by `line_end`; the 0xBF a typed comma became shows as
// the comma.
std::string record_as_utf8(const std::vector<std::string>& lines, std::string_view line_end = "\n");

}  // namespace quillbox::station
