// Arbitrary bytes as lines of a station script: the parser must answer every line with a line or
// an error, never crash, and keep what it accepts within range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "station/headless/script_line.h"
#include "sanitizer_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = quillbox::station::parse_script_line(text);
  if (parsed.line && parsed.bad()) std::abort();  // a line is either accepted or refused
  if (parsed.line && parsed.line->kind == quillbox::station::ScriptLine::Kind::Attrs &&
      (parsed.line->number < 1 || parsed.line->number > 25))
    std::abort();
  return 0;
}
