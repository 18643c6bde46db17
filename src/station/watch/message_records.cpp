/*
 * Splits the bytes of a message file into records, each running from a line that begins with the
 * top left corner to one that begins with the bottom left corner. The scanner takes the file in
 * pieces of whatever size and carries the unfinished line and record from one feed to the next. An
 * end mark stops it for good.
 */
#include "station/watch/message_records.h"

#include "platform/host/cp437.h"

namespace quillbox::station {

namespace {
constexpr char kEndOfFile = 0x1A;
constexpr char kTopLeftCorner = '\xC9';
constexpr char kBottomLeftCorner = '\xC8';
constexpr char kTypedComma = '\xBF';
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kRecordStart = "\r\n\xC9";

bool starts_with(std::string_view line, char c) { return !line.empty() && line.front() == c; }
}  // namespace

std::string_view before_end_mark(std::string_view file) { return file.substr(0, file.find(kEndOfFile)); }

std::size_t count_records(std::string_view file) {
  const std::string_view text = before_end_mark(file);
  std::size_t n = 0;
  // Counts starts, so a record still lacking its bottom line is included, unlike in
  // complete_records().
  for (std::size_t at = text.find(kRecordStart); at != std::string_view::npos; at = text.find(kRecordStart, at + 1)) ++n;
  return n;
}

std::vector<Record> complete_records(std::string_view file) {
  std::vector<Record> records;
  RecordScanner().feed(file, [&records](const Record& r) { records.push_back(r); });
  return records;
}

void RecordScanner::feed(std::string_view bytes, platform::FunctionRef<void(const Record&)> each) {
  if (ended_) return;
  if (const auto mark = bytes.find(kEndOfFile); mark != std::string_view::npos) {
    bytes = bytes.substr(0, mark);
    ended_ = true;
  }
  // Only lines that end with CR LF: the last line may still be arriving.
  for (const char c : bytes) {
    // The CR may have come with an earlier piece, which is why it is looked for in the kept line.
    // A lone CR or LF stays part of the line.
    if (c == '\n' && !partial_line_.empty() && partial_line_.back() == '\r') {
      partial_line_.pop_back();
      take_line(partial_line_, each);
      partial_line_.clear();
    } else {
      partial_line_.push_back(c);
    }
  }
}

void RecordScanner::take_line(std::string_view line, platform::FunctionRef<void(const Record&)> each) {
  if (starts_with(line, kTopLeftCorner)) {  // a record cut short before it starts again
    inside_ = true;
    current_.clear();
  }
  if (!inside_) return;
  current_.emplace_back(line);
  if (starts_with(line, kBottomLeftCorner)) {
    each(current_);
    current_.clear();
    inside_ = false;
  }
}

std::string record_as_utf8(const std::vector<std::string>& lines, std::string_view line_end) {
  std::string out;
  for (std::string line : lines) {
    for (char& c : line) {
      // Replaced before the conversion, while the character is still a single byte; `line` is a
      // copy, so the caller's record keeps its own.
      if (c == kTypedComma) c = ',';
    }
    out += platform::cp437_to_utf8(line);
    out += line_end;
  }
  return out;
}

}  // namespace quillbox::station
