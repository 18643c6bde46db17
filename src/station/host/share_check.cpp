/*
 * Turns the machine's drive settings into one-line warnings or a refusal about where messages are
 * kept. One check looks up the file system type under the message directory in a small table,
 * another looks for traces of stations that reach the same directory the other way, and a third
 * asks every share drive whether it can be used. The two warnings answer with an empty string when
 * the configuration or directory can't be found, so only the share drive check can refuse.
 */
#include "station/host/share_check.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <filesystem>

#include "platform/dos/drives/drives.h"
#include "platform/dos/drives/smb_drive.h"
#include "station/host/station_place.h"
#include "station/host/station_configuration.h"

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

// Returns a pointer into the constexpr table, which lives as long as the program, so callers may
// keep it; null stands for a type that is not listed.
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

// Goes by the directory of the user's own message file, and asks statfs about that directory, so
// the file itself need not exist yet.
std::string message_directory_warning(const platform::MachineSettings& settings) {
  const Result<MessageLocation> where = read_message_location(settings.drives);
  const auto own_file = where.ok() ? where->file(where->user) : std::nullopt;
  if (!own_file) return "";
  const std::filesystem::path directory = own_file->parent_path();
  struct statfs fs {};
  if (::statfs(directory.c_str(), &fs) != 0) return "";
  // The width of f_type differs between platforms, hence the cast. The table's values all lie
  // below 0x80000000, so they compare equal whether f_type has 32 or 64 bits.
  return share_warning(static_cast<std::int64_t>(fs.f_type), directory.string());
}

// Stops at the first drive with a problem, so drives after it are not asked; with no share drives
// mapped it succeeds at once.
Result<void> check_share_drives(const platform::MachineSettings& settings) {
  for (const auto& [letter, share] : settings.share_drives) {
    if (const std::string problem = platform::dos::share_drive_problem(share); !problem.empty())
      return fail(std::string("drive ") + letter + ": " + problem);
  }
  return {};
}

namespace {

constexpr std::string_view kShareLockPrefix = ".qlock.";
constexpr const char* kMixedAccess =
    "reached over SMB drives and over a mount at once: the two kinds of station do not see each other's locks "
    "and can lose notes; give every station the same kind of drive";

bool holds_share_lock_entries(const std::filesystem::path& dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // rfind with position 0 can match only at the start of the name: ".qlock.1" counts,
    // "a.qlock.1" does not.
    if (it->path().filename().string().rfind(kShareLockPrefix, 0) == 0) return true;
  }
  return false;
}

// Leaves the mount station's sign in `dir` (if it can: a sign is no promise).
void leave_mount_sign(const std::filesystem::path& dir) {
  // O_NONBLOCK keeps a FIFO of this name from hanging the start, and O_NOFOLLOW keeps a link from
  // creating a file elsewhere. Without O_EXCL or O_TRUNC a sign left by an earlier run is simply
  // reused.
  const int fd = ::open((dir / kMountStationSign).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd >= 0) ::close(fd);
}

}  // namespace

std::string mixed_access_warning(const platform::MachineSettings& settings) {
  const Result<std::string> cfg = read_host_configuration(settings.drives);
  const auto parsed = cfg.ok() ? parse_station_configuration(cfg.value()) : std::nullopt;
  if (!parsed) return "";
  platform::dos::ResolvedPath resolved;
  const std::string own = dos_message_path(parsed->message_directory, parsed->user);
  if (platform::dos::Drives(settings.drives, settings.share_drives).resolve(own, 'C', false, resolved) != 0) return "";
  const std::string where = "warning: the message directory " + parsed->message_directory + " is ";
  // On a share drive the directory is asked for the mount station's sign through the server; no
  // sign is left from this side.
  if (const auto share = settings.share_drives.find(resolved.drive); share != settings.share_drives.end()) {
    if (!platform::dos::share_entry_exists(share->second, resolved.host.place.from_root, kMountStationSign)) return "";
    return where + kMixedAccess;
  }
  std::filesystem::path dir = settings.drives.at(resolved.drive);
  for (const auto& name : resolved.host.place.from_root) dir /= name;
  // The sign is left before the search and whatever it finds, since a station on an SMB drive that
  // starts later looks for it.
  leave_mount_sign(dir);
  return holds_share_lock_entries(dir) ? where + kMixedAccess : "";
}

}  // namespace quillbox::station
