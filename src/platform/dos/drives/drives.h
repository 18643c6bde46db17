// The drives A: to Z: as host directories. DOS paths resolve part by part against the host
// names, case-insensitively and only through names DOS can show (8.3, code page 437); nothing
// outside a drive's root is ever reached: ".." at the root stays there, and links are taken
// only as far as the host drive allows (host_drive.h).
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <string>
#include <vector>

#include "platform/dos/drives/host_drive.h"
#include "platform/dos/drives/volume.h"
#include "platform/assembly/settings.h"

namespace quillbox::platform::dos {

struct ResolvedPath {
  char drive = 'C';
  std::vector<std::string> parts;  // DOS names from the root
  HostEntry host;                  // what and where on the drive's host directory
};

class Drives {
 public:
  explicit Drives(const std::map<char, std::filesystem::path>& roots, Walk walk = Walk::Kernel);
  // Host directories and share directories; a share drive that cannot be reached at start is
  // there all the same and reports "not ready" until its server answers.
  Drives(const std::map<char, std::filesystem::path>& roots, const std::map<char, ShareDrive>& shares);

  bool mapped(char drive) const;
  // Resolves a path on `default_drive`'s side. With `must_exist` a missing last part is error 2;
  // otherwise it resolves to the upper-case name it would be created under. A missing or bad
  // directory part is error 3, a bad last part error 2, an escape from the root error 5.
  std::uint16_t resolve(std::string_view dos_path, char default_drive, bool must_exist, ResolvedPath& out) const;
  // What a mapped drive stands on, for what is done to what resolve found there.
  const Volume& host(char drive) const;

  // "SUB\DIR" (no drive, no leading backslash); empty at the root.
  std::string current_directory(char drive) const;
  std::uint16_t change_directory(std::string_view dos_path, char default_drive);

 private:
  struct Drive {
    std::unique_ptr<Volume> host;
    std::vector<std::string> current;
  };
  const Drive* drive(char letter) const;

  std::map<char, Drive> drives_;
};

// The host file's modification time as DOS keeps it: time word (h*2048 + m*32 + s/2) and date
// word ((y-1980)*512 + month*32 + day), local time; before 1980 counts as 1 January 1980.
struct DosStamp {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};
DosStamp dos_stamp(std::time_t t);
std::time_t host_time(DosStamp stamp);

}  // namespace quillbox::platform::dos
