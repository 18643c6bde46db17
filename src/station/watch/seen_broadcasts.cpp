/*
 * Keeps the count of seen broadcasts as a small text file, replaced whole so that a failed write
 * leaves the old count.
 */
#include "station/watch/seen_broadcasts.h"

#include <unistd.h>

#include <fstream>
#include <string>

namespace quillbox::station {

std::size_t seen_broadcasts(const std::filesystem::path& drive_c) {
  std::ifstream in(drive_c / kSeenBroadcastsName);
  std::size_t count = 0;
  if (!(in >> count)) return 0;
  return count;
}

void record_seen_broadcasts(const std::filesystem::path& drive_c, std::size_t records) {
  std::error_code ec;
  if (!std::filesystem::is_directory(drive_c, ec)) return;
  // The process id keeps two writing processes apart, and the shared directory lets the rename
  // replace the old file in one step.
  const std::filesystem::path temporary = drive_c / (std::string(kSeenBroadcastsName) + "." + std::to_string(::getpid()));
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << records << "\n";
    if (!out.flush()) {
      std::filesystem::remove(temporary, ec);
      return;
    }
  }
  std::filesystem::rename(temporary, drive_c / kSeenBroadcastsName, ec);
  if (ec) std::filesystem::remove(temporary, ec);
}

}  // namespace quillbox::station
