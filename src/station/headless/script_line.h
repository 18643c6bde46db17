// One line of a station script: what it asks the machine to do or to show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillbox::station {

enum class DriveFault { None, NotReady, WriteProtect, Full };

struct ScriptLine {
  enum class Kind { Type, Key, Ticks, Screen, Attrs, Cursor, Speaker, Fault, Printer, Wait };
  Kind kind = Kind::Screen;
  std::string text;          // type: the text; key: the chord; wait: the text to see
  std::uint64_t number = 0;  // ticks: how many; attrs: the row (1-25); fault full: bytes still free; wait: most ticks
  char drive = 0;            // fault: 'A'-'Z'
  DriveFault fault = DriveFault::None;
  bool on = false;           // printer
};

struct ParsedLine {
  std::optional<ScriptLine> line;  // empty for a blank or comment line, or an error
  std::string error;               // why the line is bad
  bool bad() const { return !error.empty(); }
};

// Ticks a wait line allows when it names none.
constexpr std::uint64_t kDefaultWaitTicks = 1000;

ParsedLine parse_script_line(std::string_view text);

}  // namespace quillbox::station
