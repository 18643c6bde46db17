// A text copy of what the station shows, for tests that drive a real terminal from outside
// (QUILLBOX_SCREEN_DUMP=FILE): the PC's 25 rows in UTF-8 and the status row, rewritten whole
// (through a temporary file and a rename) after every frame that changed something.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "station/terminal/views/terminal_screen.h"

namespace quillbox::station {

class ScreenDump {
 public:
  // From QUILLBOX_SCREEN_DUMP; nothing is written without it.
  static std::optional<ScreenDump> from_environment();
  explicit ScreenDump(std::filesystem::path file) : file_(std::move(file)) {}

  void write(const ScreenImage& screen, const std::string& status_row) const;

 private:
  std::filesystem::path file_;
};

}  // namespace quillbox::station
