// TYPE: a file's text on the screen, up to its end-of-file mark.
#include <cstring>

#include "station/prompt/shell.h"

namespace quillbox::station {

namespace {
constexpr std::uint8_t kEndOfFile = 0x1A;

// Bytes of the buffer before an end-of-file mark; count when there is none.
std::uint16_t text_before_end_mark(const Shell& shell, std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i) {
    if (shell.m.memory().read8(shell.data, static_cast<std::uint16_t>(kShellFileBuffer + i)) == kEndOfFile) return i;
  }
  return count;
}
}  // namespace

void type_file(Shell& shell, std::string_view rest) {
  auto& dos = shell.dos;
  const std::string name = first_argument(rest);
  if (name.empty()) {
    dos.print_line("Required parameter missing");
    return;
  }
  const DosResult opened = dos.open(name);
  if (!opened.ok) {
    dos.print_line("File not found");
    return;
  }
  for (;;) {
    const DosResult got = dos.read(opened.value, shell.at(kShellFileBuffer), kShellFileBufferSize);
    if (!got.ok || got.value == 0) break;
    const std::uint16_t text = text_before_end_mark(shell, got.value);
    (void)dos.write(kStdout, shell.at(kShellFileBuffer), text);  // a console has no one to tell
    if (text < got.value) break;
  }
  dos.close(opened.value);
}

}  // namespace quillbox::station
