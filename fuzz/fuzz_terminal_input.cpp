// Arbitrary bytes from a terminal: every byte is consumed or waits for more, a pending escape
// always flushes, so input can never stall the station, and every key is a named key or a
// character beyond ASCII.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "station/terminal/input/terminal_input.h"
#include "sanitizer_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillbox::station::TerminalInput in;
  in.set_kitty_protocol(size > 0 && (data[0] & 1));
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const auto& key : in.feed(bytes)) {
    if (key.name.empty() && key.text == 0) std::abort();
  }
  in.flush_pending_escape();
  if (in.has_pending()) std::abort();
  return 0;
}
