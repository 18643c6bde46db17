/*
 * Builds a record from top to bottom as a list of lines, which record_text then joins. Rules and
 * borders come ready at full width, while lines with a value go through padded_lines, which may
 * return two. One byte is one column throughout, so a string's size is its width.
 */
#include "delivery/message_record.h"

namespace quillbox::delivery {
namespace {

constexpr char kVertical = '\xBA';
constexpr int kInnerWidth = kRecordWidth - 2;
constexpr int kPadColumn = kRecordWidth;  // the frame character stands in column 48

// One frame character, 46 fills and another frame character make the 48 columns.
std::string framed_rule(char left, char fill, char right) {
  return std::string(1, left) + std::string(kInnerWidth, fill) + std::string(1, right);
}

std::string top_border() { return framed_rule('\xC9', '\xCD', '\xBB'); }
std::string separator_line() { return framed_rule('\xC7', '\xC4', '\xB6'); }
std::string bottom_border() { return framed_rule('\xC8', '\xCD', '\xBC'); }

constexpr std::string_view kUrgentBanner =
    "\xBA                >>> URGENT <<<                \xBA";

// Captions of the six boxes, in the order of the form's boxes.
constexpr std::array<std::string_view, kBoxCount> kBoxCaptions = {
    "Telephoned", "Returned your call", "Please call...", "Will call again", "Came by to see you",
    "Wants to see you"};
constexpr std::string_view kBoxIndent = "\xBA             ";  // frame and 13 blanks

void append(std::vector<std::string>& lines, std::vector<std::string> more) {
  for (auto& line : more) lines.push_back(std::move(line));
}

bool any_box_ticked(const RecordValues& v) {
  for (const auto& mark : v.box_marks)
    if (mark == "X") return true;
  return false;
}

}  // namespace

std::vector<std::string> padded_lines(std::string_view start) {
  const std::size_t last_blank_column = kPadColumn - 1;
  // A start of exactly 47 characters still fits and gets its frame character in column 48; one of
  // 48 is kept whole and followed by the blank line.
  if (start.size() <= last_blank_column) {
    std::string line(start);
    line.resize(last_blank_column, ' ');
    return {line + kVertical};
  }
  return {std::string(start), std::string(last_blank_column, ' ') + kVertical};
}

std::vector<std::string> record_lines(const RecordValues& v) {
  std::vector<std::string> lines;
  lines.emplace_back();
  lines.push_back(top_border());
  if (v.urgent == "Y") {
    lines.emplace_back(kUrgentBanner);
    lines.push_back(separator_line());
  }
  append(lines, padded_lines("\xBA    Date: " + v.date_text));
  append(lines, padded_lines("\xBA    Time: " + v.time_text));
  append(lines, padded_lines("\xBA    From: " + v.from));
  append(lines, padded_lines("\xBA      Of: " + v.of));
  append(lines, padded_lines("\xBA Phone #: " + v.phone));
  // Without a ticked box this rule is left out, or it would stand directly above the one that
  // precedes the sender.
  if (any_box_ticked(v)) lines.push_back(separator_line());
  for (int i = 0; i < kBoxCount; ++i)
    if (v.box_marks[static_cast<std::size_t>(i)] == "X")
      append(lines, padded_lines(std::string(kBoxIndent) + std::string(kBoxCaptions[static_cast<std::size_t>(i)])));
  lines.push_back(separator_line());
  // The caption takes 19 columns, so a user name of 28 characters just fits and one of 29 spills,
  // although the configuration allows 40.
  append(lines, padded_lines("\xBA Message sent by: " + v.sender));
  lines.push_back(bottom_border());
  return lines;
}

std::string record_text(const RecordValues& values) {
  std::string text;
  for (const auto& line : record_lines(values)) text += line + "\r\n";
  return text;
}

}  // namespace quillbox::delivery
