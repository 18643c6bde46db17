// Arbitrary bytes as lines of a station script: the parser must answer every line with a line or
// a refusal that says why, never crash, and keep what it accepts within range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "station/headless/script_line.h"
#include "sanitizer_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = quillbox::station::parse_script_line(text);
  if (!parsed.ok()) {
    if (parsed.error().empty()) std::abort();  // a refusal says why
    return 0;
  }
  const auto& line = parsed.value();
  if (line && line->kind == quillbox::station::ScriptLine::Kind::Attrs && (line->number < 1 || line->number > 25))
    std::abort();
  return 0;
}
