// The message record: the framed 48-column text picture of one phone note, line by line, exactly
// as it is stored in a message file. Building it is pure text work, so every byte of a record can
// be checked without a machine.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/program_data.h"

namespace quillbox::delivery {

constexpr int kRecordWidth = 48;
using program::kBoxCount;  // one line per check box of the form

// The values a record is made from, as the form holds them when the message is sent.
struct RecordValues {
  std::string date_text;  // "mm-dd-yyyy"
  std::string time_text;  // "hh:mm"
  std::string from;
  std::string of;
  std::string phone;
  std::string urgent;                                  // "Y" gives the banner; anything else none
  std::array<std::string, kBoxCount> box_marks;        // "X" ticked; anything else not
  std::string sender;                                  // the own user name
};

// The record lines, each without its line end, first the empty line. A line that runs past
// column 47 before its closing frame character spills: it is kept as it is and followed by a line
// of 47 blanks and the frame character.
std::vector<std::string> record_lines(const RecordValues& values);

// The whole record as it lands in a file: every line with CR LF.
std::string record_text(const RecordValues& values);

// `start` padded with blanks through column 47 and closed by the vertical frame character; one or
// two lines, as the console's tab to column 48 lays it out.
std::vector<std::string> padded_lines(std::string_view start);

}  // namespace quillbox::delivery
