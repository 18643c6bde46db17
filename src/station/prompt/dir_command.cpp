// DIR: the files a pattern matches, one line each in 8.3 columns with size, date and time, then
// the count and the free space of the drive.
#include <cctype>
#include <cstdio>

#include "station/prompt/shell.h"

namespace quillbox::station {

namespace {

constexpr std::uint16_t kAttributeDirectory = 0x10;
constexpr std::uint16_t kSearchAttributes = kAttributeDirectory;
// Where function 4Eh/4Fh leave an entry in the transfer area.
constexpr std::uint16_t kFoundAttribute = 0x15;
constexpr std::uint16_t kFoundTime = 0x16;
constexpr std::uint16_t kFoundDate = 0x18;
constexpr std::uint16_t kFoundSize = 0x1A;
constexpr std::uint16_t kFoundName = 0x1E;

struct Found {
  std::string name;
  std::uint8_t attribute = 0;
  std::uint16_t time = 0, date = 0;
  std::uint32_t size = 0;
};

Found read_found(Shell& shell) {
  const auto& mem = shell.m.memory();
  const auto at = [&](std::uint16_t off) { return static_cast<std::uint16_t>(kShellFindArea + off); };
  return Found{mem.read_asciiz(shell.data, at(kFoundName), 13), mem.read8(shell.data, at(kFoundAttribute)),
               mem.read16(shell.data, at(kFoundTime)), mem.read16(shell.data, at(kFoundDate)),
               mem.read32(shell.data, at(kFoundSize))};
}

// "QX.CFG" as "QX       CFG"; "." and ".." stand as they are.
std::string columns_8_3(const std::string& name) {
  const auto dot = name.find('.');
  const bool plain = dot == std::string::npos || dot == 0;
  const std::string base = plain ? name : name.substr(0, dot);
  const std::string ext = plain ? "" : name.substr(dot + 1);
  char out[16];
  std::snprintf(out, sizeof out, "%-8s %-3s", base.c_str(), ext.c_str());
  return out;
}

std::string entry_line(const Found& f) {
  const int year = 80 + (f.date >> 9), month = (f.date >> 5) & 0x0F, day = f.date & 0x1F;
  const int hour = f.time >> 11, minute = (f.time >> 5) & 0x3F;
  const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  char size[16];
  if (f.attribute & kAttributeDirectory) {
    std::snprintf(size, sizeof size, "%s", " <DIR>   ");
  } else {
    std::snprintf(size, sizeof size, "%9lu", static_cast<unsigned long>(f.size));
  }
  char line[64];
  std::snprintf(line, sizeof line, "%s%s  %2d-%02d-%02d  %2d:%02d%c", columns_8_3(f.name).c_str(), size, month,
                day, year % 100, hour12, minute, hour < 12 ? 'a' : 'p');
  return line;
}

// The drive a pattern names (0 = current) and the pattern with the "*.*" DOS puts where the
// name is left out: "" and "C:" and "SUB\" mean all files there, "QX" means "QX.*".
std::pair<std::uint8_t, std::string> search_pattern(std::string arg) {
  std::uint8_t drive = 0;
  if (arg.size() >= 2 && arg[1] == ':' && std::isalpha(static_cast<unsigned char>(arg[0]))) {
    drive = static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(arg[0])) - 'A' + 1);
  }
  if (arg.empty() || arg.back() == ':' || arg.back() == '\\') return {drive, arg + "*.*"};
  const auto name_start = arg.find_last_of(":\\");
  const std::string name = name_start == std::string::npos ? arg : arg.substr(name_start + 1);
  if (name.find('.') == std::string::npos) arg += ".*";
  return {drive, arg};
}

}  // namespace

void list_directory(Shell& shell, std::string_view rest) {
  auto& dos = shell.dos;
  const auto [drive, pattern] = search_pattern(first_argument(rest));
  const auto directory = dos.current_directory(drive);
  if (!directory) {
    dos.print_line("Invalid drive");
    return;
  }
  const char letter = static_cast<char>(drive == 0 ? 'A' + dos.current_drive() : 'A' + drive - 1);
  dos.print_line(std::string(" Directory of  ") + letter + ":\\" + *directory);
  dos.print_line("");

  dos.set_transfer_area(shell.at(kShellFindArea));
  unsigned files = 0;
  for (DosResult found = dos.find_first(pattern, kSearchAttributes); found.ok; found = dos.find_next()) {
    dos.print_line(entry_line(read_found(shell)));
    ++files;
  }
  if (files == 0) {
    dos.print_line("File not found");
    return;
  }
  char footer[64];
  const auto free_bytes = dos.free_disk_bytes(drive).value_or(0);
  std::snprintf(footer, sizeof footer, "%9u File(s) %9lu bytes free", files, static_cast<unsigned long>(free_bytes));
  dos.print_line(footer);
}

}  // namespace quillbox::station
