/*
 * Renders a captured screen image and the status row as UTF-8 text and replaces the dump file with
 * it, at the path an environment variable gives.
 */
#include "station/terminal/views/screen_dump.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/host/cp437.h"

namespace quillbox::station {

std::optional<ScreenDump> ScreenDump::from_environment() {
  const char* file = std::getenv("QUILLBOX_SCREEN_DUMP");
  if (file == nullptr || *file == '\0') return std::nullopt;
  return ScreenDump(file);
}

void ScreenDump::write(const ScreenImage& screen, const std::string& status_row) const {
  std::string text;
  for (int row = 0; row < kScreenRows; ++row) {
    std::string bytes;
    for (int column = 0; column < kScreenColumns; ++column) {
      const std::uint8_t c = screen.at(row, column).character;
      // A zero character becomes a space, which keeps NULs out of the text.
      bytes.push_back(static_cast<char>(c == 0 ? ' ' : c));
    }
    text += platform::cp437_to_utf8(bytes) + "\n";
  }
  text += status_row + "\n";
  const std::filesystem::path partial = file_.string() + ".partial";
  {
    // The stream closes at the end of this block, so its buffer is written out before the rename.
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return;
  }
  std::error_code ec;
  std::filesystem::rename(partial, file_, ec);
}

}  // namespace quillbox::station
