/*
 * Splits a message file into framed records by its CR LF line ends and the box corners that begin
 * a line. Everything after the first end-of-file byte is ignored. The count asks only for the
 * start of a record, the splitting also for its bottom border, so the count can be higher than the
 * number of complete records.
 */
#include "station/message_records.h"

#include "platform/cp437.h"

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

// Without a mark, find gives npos and substr then takes the whole file.
std::string_view before_end_mark(std::string_view file) { return file.substr(0, file.find(kEndOfFile)); }

std::size_t count_records(std::string_view file) {
  const std::string_view text = before_end_mark(file);
  std::size_t n = 0;
  for (std::size_t at = text.find(kRecordStart); at != std::string_view::npos; at = text.find(kRecordStart, at + 1)) ++n;
  return n;
}

std::vector<std::vector<std::string>> complete_records(std::string_view file) {
  const std::string_view text = before_end_mark(file);
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> current;
  bool inside = false;
  // Only lines that end with CR LF: the last line may still be arriving.
  for (std::size_t start = 0, end; (end = text.find(kLineEnd, start)) != std::string_view::npos; start = end + 2) {
    const std::string_view line = text.substr(start, end - start);
    if (starts_with(line, kTopLeftCorner)) {  // a record cut short before it starts again
      inside = true;
      // Top corner, text, top corner, bottom corner gives one record of two lines: the second top
      // corner drops what was gathered.
      current.clear();
    }
    if (!inside) continue;
    current.emplace_back(line);
    if (starts_with(line, kBottomLeftCorner)) {
      records.push_back(std::move(current));
      // A moved-from vector has no promised content, so it is cleared before it is used again.
      current.clear();
      inside = false;
    }
  }
  return records;
}

std::string record_as_utf8(const std::vector<std::string>& lines, std::string_view line_end) {
  std::string out;
  for (std::string line : lines) {
    for (char& c : line) {
      // Replaced before the conversion, while each character is still one byte.
      if (c == kTypedComma) c = ',';
    }
    out += platform::cp437_to_utf8(line);
    out += line_end;
  }
  return out;
}

}  // namespace quillbox::station
