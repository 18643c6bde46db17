/*
 * Looks at a station's drives before it starts. The file system type that statfs reports for the
 * message directory is matched against a short table to word a warning, and share drives are
 * tested for settings that cannot work. Both answers are text, empty when there is nothing to say;
 * the station start prints the warning and goes on, but stops on a share drive problem.
 */
#include "station/share_check.h"

#include <sys/vfs.h>

#include <array>
#include <filesystem>

#include "platform/dos/smb_drive.h"
#include "station/messages_command.h"

namespace quillbox::station {

namespace {

struct LocalLockType {
  std::int64_t type;
  const char* name;
};

constexpr std::array kLocalLockTypes = {
    LocalLockType{0x65735546, "FUSE"},  // every FUSE mount
    LocalLockType{0x5346414F, "AFS"},   // the AFS client outside the kernel
    LocalLockType{0x6B414653, "AFS"},   // the kernel's AFS client
};

// Null for a type not in the table, otherwise a pointer into the constant table, valid for the
// whole run.
const LocalLockType* local_lock_type(std::int64_t type) {
  for (const auto& t : kLocalLockTypes)
    if (t.type == type) return &t;
  return nullptr;
}

}  // namespace

bool keeps_locks_local(std::int64_t file_system_type) { return local_lock_type(file_system_type) != nullptr; }

std::string share_warning(std::int64_t file_system_type, const std::string& directory) {
  const LocalLockType* type = local_lock_type(file_system_type);
  if (type == nullptr) return "";
  return std::string("warning: the message directory ") + directory + " is on a " + type->name +
         " mount, which keeps byte-range locks to this client: stations appending from other clients can "
         "mix their records into each other's; starting anyway";
}

std::string message_directory_warning(const platform::MachineSettings& settings) {
  std::string unread;
  const auto where = read_message_location(settings.drives, unread);
  // Without a readable location or an own file there is no warning; the reason left in unread is
  // dropped.
  const auto own_file = where ? where->file(where->user) : std::nullopt;
  if (!own_file) return "";
  const std::filesystem::path directory = own_file->parent_path();
  struct statfs fs {};
  if (::statfs(directory.c_str(), &fs) != 0) return "";
  return share_warning(static_cast<std::int64_t>(fs.f_type), directory.string());
}

std::string share_drives_problem(const platform::MachineSettings& settings) {
  // The first drive with a problem ends the search, so the text names one drive.
  for (const auto& [letter, share] : settings.share_drives) {
    if (const std::string problem = platform::dos::share_drive_problem(share); !problem.empty())
      return std::string("drive ") + letter + ": " + problem;
  }
  return "";
}

}  // namespace quillbox::station
