/*
 * Turns one line of script text into a ScriptLine, or into the reason it is refused. The line is
 * split into words, the first word picks the parser, and that parser checks the count and range of
 * the rest before it fills in the fields its kind uses. The type and wait commands go back to the
 * raw text, because splitting loses the blanks inside it. Nothing is run here, and key names and
 * typed characters are not checked, so a good parse may still hold a chord the keyboard lacks.
 */
#include "station/headless/script_line.h"

#include <cctype>
#include <algorithm>
#include <charconv>
#include <map>
#include <vector>

namespace quillbox::station {

namespace {

constexpr std::uint64_t kMaxTicks = 1'000'000;  // some 15 hours of virtual time
constexpr int kScreenRows = 25;

ParsedLine bad(std::string why) { return fail(std::move(why)); }
// The optional is spelled out because a good result has two forms: a line to run, or an empty
// optional for a line that asks for nothing.
ParsedLine good(ScriptLine line) { return std::optional<ScriptLine>(std::move(line)); }
ScriptLine line_of(ScriptLine::Kind kind) {
  ScriptLine line;
  line.kind = kind;
  return line;
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    // Blanks at the end of the text leave an empty stretch here; skipping it keeps every word at
    // least one character long, which parse_script_line relies on when it looks at a first
    // character.
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// The whole word must be decimal digits that fit 64 bits. "12x" is refused because the conversion
// stops before the x, and "-1" because an unsigned conversion takes no sign.
std::optional<std::uint64_t> number(const std::string& word) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (word.empty() || error != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  return value;
}

ParsedLine parse_ticks(const std::vector<std::string>& words) {
  const auto n = words.size() == 2 ? number(words[1]) : std::nullopt;
  if (!n || *n > kMaxTicks) return bad("ticks wants one number from 0 to " + std::to_string(kMaxTicks));
  ScriptLine line = line_of(ScriptLine::Kind::Ticks);
  line.number = *n;
  return good(line);
}

ParsedLine parse_attrs(const std::vector<std::string>& words) {
  const auto row = words.size() == 2 ? number(words[1]) : std::nullopt;
  if (!row || *row < 1 || *row > kScreenRows) return bad("attrs wants a row from 1 to 25");
  ScriptLine line = line_of(ScriptLine::Kind::Attrs);
  line.number = *row;
  return good(line);
}

ParsedLine parse_fault(const std::vector<std::string>& words) {
  static const std::map<std::string, DriveFault> kinds = {{"none", DriveFault::None},
                                                          {"not-ready", DriveFault::NotReady},
                                                          {"write-protect", DriveFault::WriteProtect},
                                                          {"full", DriveFault::Full}};
  const char* usage = "fault wants a drive and none, not-ready, write-protect or full [BYTES]";
  if (words.size() < 3 || words.size() > 4) return bad(usage);
  std::string drive = words[1];
  // Both "a" and "a:" name the drive, and the letter is stored as a capital.
  if (drive.size() == 2 && drive[1] == ':') drive.pop_back();
  const auto kind = kinds.find(words[2]);
  if (drive.size() != 1 || !std::isalpha(static_cast<unsigned char>(drive[0])) || kind == kinds.end()) return bad(usage);
  ScriptLine line = line_of(ScriptLine::Kind::Fault);
  line.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
  line.fault = kind->second;
  if (words.size() == 4) {
    // A byte count goes with full alone: "fault a: full 512" gives drive A and number 512, "fault
    // a: full" leaves number at 0, and "fault a: none 512" is refused.
    const auto bytes = kind->second == DriveFault::Full ? number(words[3]) : std::nullopt;
    if (!bytes) return bad(usage);
    line.number = *bytes;
  }
  return good(line);
}

ParsedLine parse_printer(const std::vector<std::string>& words) {
  if (words.size() != 2 || (words[1] != "on" && words[1] != "off")) return bad("printer wants on or off");
  ScriptLine line = line_of(ScriptLine::Kind::Printer);
  line.on = words[1] == "on";
  return good(line);
}

// "wait TEXT [TICKS]": the text is the rest of the line, blanks inside it included; a last word
// that is a number, after at least one word of text, is the tick limit.
ParsedLine parse_wait(std::string_view text, const std::vector<std::string>& words) {
  if (words.size() < 2) return bad("wait wants a text to see on the screen, and at most how many ticks");
  // Cut from the raw text rather than joined from the words, so that a run of blanks inside the
  // awaited text survives.
  std::string_view rest = text.substr(text.find(words[0]) + words[0].size());
  rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
  rest = rest.substr(0, rest.find_last_not_of(" \t") + 1);
  ScriptLine line = line_of(ScriptLine::Kind::Wait);
  line.number = kDefaultWaitTicks;
  // With only one word after the verb, that word is the text even when it is a number: "wait 50"
  // looks for 50 with the default limit.
  if (words.size() > 2) {
    if (const auto limit = number(words.back())) {
      // A last number outside the range refuses the line instead of counting as text, so "wait
      // Total 0" is an error.
      if (*limit == 0 || *limit > kMaxTicks) return bad("wait allows from 1 to " + std::to_string(kMaxTicks) + " ticks");
      line.number = *limit;
      // The limit is the last thing in the trimmed text, so its length can be cut off the end:
      // "Ready now 50" loses two characters, then the blank, and leaves "Ready now".
      rest = rest.substr(0, rest.size() - words.back().size());
      rest = rest.substr(0, rest.find_last_not_of(" \t") + 1);
    }
  }
  line.text = rest;
  return good(line);
}

ParsedLine parse_bare(const std::vector<std::string>& words, ScriptLine::Kind kind) {
  if (words.size() != 1) return bad(words[0] + " takes nothing after it");
  return good(line_of(kind));
}

}  // namespace

ParsedLine parse_script_line(std::string_view text) {
  // A script with CR LF line ends leaves a CR here, which would otherwise become part of the typed
  // text or the last word.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  const auto words = words_of(text);
  // The # counts only at the start of the first word, so "type #1" still types #1.
  if (words.empty() || words[0].front() == '#') return std::optional<ScriptLine>();
  const std::string& verb = words[0];
  if (verb == "type") {
    // Everything after the one blank that follows the verb, blanks included.
    const auto start = text.find(verb) + verb.size() + 1;
    if (start > text.size() || text.substr(start).empty()) return bad("type wants text");
    ScriptLine line = line_of(ScriptLine::Kind::Type);
    // Further blanks belong to the text: "type", two blanks and "x" types a blank and then x.
    line.text = text.substr(start);
    return good(line);
  }
  if (verb == "key") {
    if (words.size() != 2) return bad("key wants one chord, such as alt+f3");
    ScriptLine line = line_of(ScriptLine::Kind::Key);
    line.text = words[1];
    return good(line);
  }
  if (verb == "ticks") return parse_ticks(words);
  if (verb == "attrs") return parse_attrs(words);
  if (verb == "fault") return parse_fault(words);
  if (verb == "printer") return parse_printer(words);
  if (verb == "wait") return parse_wait(text, words);
  if (verb == "screen") return parse_bare(words, ScriptLine::Kind::Screen);
  if (verb == "cursor") return parse_bare(words, ScriptLine::Kind::Cursor);
  if (verb == "speaker") return parse_bare(words, ScriptLine::Kind::Speaker);
  return bad("unknown command '" + verb + "'");
}

}  // namespace quillbox::station
