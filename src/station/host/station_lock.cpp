#include "station/host/station_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <utility>

namespace quillbox::station {

namespace fs = std::filesystem;

namespace {

// A holder writes its name right after it got the lock; a second station that finds the file
// still empty waits this long for it.
constexpr auto kHolderWait = std::chrono::milliseconds(500);
constexpr auto kHolderPoll = std::chrono::milliseconds(10);
constexpr std::size_t kHolderTextMax = 512;

std::string host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string holder_text() { return std::to_string(::getpid()) + " " + host_name() + "\n"; }

std::string read_holder_text(int fd) {
  const auto give_up = std::chrono::steady_clock::now() + kHolderWait;
  char text[kHolderTextMax] = {};
  for (;;) {
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n > 0 && std::memchr(text, '\n', static_cast<std::size_t>(n)) != nullptr) return std::string(text, n);
    if (std::chrono::steady_clock::now() >= give_up) return "";
    std::this_thread::sleep_for(kHolderPoll);
  }
}

// "the station of process 4242", with its host when that is not this one.
std::string holder_description(const std::string& text) {
  std::istringstream in(text);
  long pid = 0;
  std::string host;
  if (!(in >> pid) || pid <= 0) return "another station";
  std::string out = "the station of process " + std::to_string(pid);
  if (in >> host && host != host_name()) out += " on host " + host;
  return out;
}

std::string in_use(const fs::path& drive_c, const std::string& holder, const std::string& way_out) {
  return "drive C: (" + drive_c.string() + ") is in use by " + holder_description(holder) +
         "; a second station for the same user needs a C: of its own: " + way_out;
}

std::string cannot_lock(const fs::path& drive_c, const std::string& why) {
  return "cannot lock drive C: (" + drive_c.string() + ") for this station: " + why;
}

bool lock_whole_file(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;  // start 0, length 0: the whole file, however long
  return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

// Only a second station's refusal reads it: the lock holds whether or not the write went through.
bool write_holder(int fd) {
  const std::string text = holder_text();
  return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

constexpr const char* kPrivatePrefix = "quillbox-c-";
// The owner lock's file inside a private directory: no DOS name, and not the station lock, which
// the run takes on its C: as well.
constexpr const char* kOwnerLockFile = ".quillbox-owner";
// From mkdtemp to the owner lock is a moment; a folder still without the lock file after this
// long was left by a process that died in that moment.
constexpr auto kLockingGrace = std::chrono::minutes(1);

// The owner lock of a private directory, taken (the descriptor) or refused (-1, errno: EAGAIN
// while its owner lives, ENOENT with no lock file).
int take_owner_lock(const fs::path& dir, int create) {
  const int fd = ::open((dir / kOwnerLockFile).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | create, 0600);
  if (fd < 0) return -1;
  if (!lock_whole_file(fd)) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

StationLock::StationLock(StationLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

StationLock::~StationLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor of the description drops the lock
}

Result<StationLock> take_station_lock(const fs::path& drive_c, const std::string& way_out) {
  const fs::path file = drive_c / kStationLockFile;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return fail(cannot_lock(drive_c, file.string() + ": " + std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(cannot_lock(drive_c, file.string() + " is not a regular file"));
  }
  if (!lock_whole_file(fd)) {
    const int error = errno;
    const std::string refusal = error == EAGAIN || error == EACCES
                                    ? in_use(drive_c, read_holder_text(fd), way_out)
                                    : cannot_lock(drive_c, std::strerror(error));
    ::close(fd);
    return fail(refusal);
  }
  write_holder(fd);
  return StationLock(fd);
}

std::optional<PrivateDirectory> PrivateDirectory::create() {
  remove_abandoned();
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / (std::string(kPrivatePrefix) + "XXXXXX")).string();
  if (ec || ::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  const int lock = take_owner_lock(pattern, O_CREAT | O_EXCL);
  if (lock < 0) {
    fs::remove_all(pattern, ec);
    return std::nullopt;
  }
  return PrivateDirectory(pattern, lock);
}

void PrivateDirectory::remove_abandoned() {
  std::error_code ec;
  const fs::path temporary = fs::temp_directory_path(ec);
  if (ec) return;
  for (fs::directory_iterator it(temporary, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path dir = it->path();
    struct stat st {};
    if (dir.filename().string().rfind(kPrivatePrefix, 0) != 0 || ::lstat(dir.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    const int lock = take_owner_lock(dir, 0);
    const bool unlocked_and_old =
        lock < 0 && errno == ENOENT && std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime) > kLockingGrace;
    if (lock >= 0 || unlocked_and_old) {
      std::error_code removing;
      fs::remove_all(dir, removing);
    }
    if (lock >= 0) ::close(lock);
  }
}

PrivateDirectory::PrivateDirectory(PrivateDirectory&& other) noexcept
    : path_(std::move(other.path_)), owner_lock_(std::exchange(other.owner_lock_, -1)) {
  other.path_.clear();
}

PrivateDirectory::~PrivateDirectory() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
  if (owner_lock_ >= 0) ::close(owner_lock_);
}

Result<DriveC> hold_drive_c(platform::MachineSettings& settings) {
  if (!settings.drives.contains('C')) {
    std::optional<PrivateDirectory> own = PrivateDirectory::create();
    if (!own) return fail("cannot make a private drive C: in the temporary directory");
    settings.drives['C'] = own->path();
    return DriveC{std::nullopt, std::move(own)};
  }
  Result<StationLock> locked = take_station_lock(settings.drives.at('C'), kHeadlessWayOut);
  if (!locked.ok()) return fail(locked.error());
  return DriveC{std::move(locked).value(), std::nullopt};
}

}  // namespace quillbox::station
