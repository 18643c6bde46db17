// One line of a station script: what it asks the machine to do or to show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "station/host/result.h"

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

// A line parsed: what it asks for, nothing for a blank or comment line, or why it is bad.
using ParsedLine = Result<std::optional<ScriptLine>>;

// Ticks a wait line allows when it names none.
constexpr std::uint64_t kDefaultWaitTicks = 1000;

ParsedLine parse_script_line(std::string_view text);

}  // namespace quillbox::station
