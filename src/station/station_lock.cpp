/*
 * Keeps a C: directory to one PC at a time, by a lock on a file in it or by making a fresh
 * directory for the run. The kernel's lock alone decides; the text in the file only tells a
 * refused station whom to name. The file is left in place on release, so finding one says nothing
 * about a running station. StationLock and PrivateDirectory own what they hold and give it up in
 * their destructors, so callers must keep them as long as the PC runs.
 */
#include "station/station_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace quillbox::station {

namespace fs = std::filesystem;

namespace {

// A holder writes its name right after it got the lock; a second station that finds the file
// still empty waits this long for it.
constexpr auto kHolderWait = std::chrono::milliseconds(500);
constexpr auto kHolderPoll = std::chrono::milliseconds(10);
// Room for a process id, a host name of up to 255 characters and the line end.
constexpr std::size_t kHolderTextMax = 512;

std::string host_name() {
  char name[256] = {};
  // One byte less than the array is offered, so a cut-off name still ends in the zero set at the
  // start.
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// The line end marks the text as complete; read_holder_text waits for it.
std::string holder_text() { return std::to_string(::getpid()) + " " + host_name() + "\n"; }

std::string read_holder_text(int fd) {
  const auto give_up = std::chrono::steady_clock::now() + kHolderWait;
  char text[kHolderTextMax] = {};
  for (;;) {
    // Reads from offset 0 on each try, so text that arrives between two tries is seen whole. The
    // clock is looked at only after a read, which gives at least one try, and an empty result
    // means no full line came in time.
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
  // Text that is empty or does not start with a positive number still gives a usable phrase for
  // the refusal.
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

// Does not wait: a held lock makes it fail at once with errno set. The braces zero the structure,
// which this kind of lock requires of its process id field. The lock belongs to the open file
// description, so a second open in the same process is refused as well.
bool lock_whole_file(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;  // start 0, length 0: the whole file, however long
  return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

// Only a second station's refusal reads it: the lock holds whether or not the write went through.
bool write_holder(int fd) {
  const std::string text = holder_text();
  // Emptied first, or the tail of a longer earlier text would remain behind the new one.
  return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

}  // namespace

// The source gives up its descriptor; otherwise its destructor would close it and drop the lock
// the new object relies on.
StationLock::StationLock(StationLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

StationLock::~StationLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor of the description drops the lock
}

LockResult take_station_lock(const fs::path& drive_c, const std::string& way_out) {
  const fs::path file = drive_c / kStationLockFile;
  // O_CLOEXEC keeps a program started later from inheriting the descriptor and holding the lock
  // on. O_NOFOLLOW refuses a symbolic link in the file's place, and O_NONBLOCK avoids waiting on a
  // special file, which the check below then turns down.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return {std::nullopt, cannot_lock(drive_c, file.string() + ": " + std::strerror(errno))};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {std::nullopt, cannot_lock(drive_c, file.string() + " is not a regular file")};
  }
  if (!lock_whole_file(fd)) {
    // Saved at once, since later calls may change errno. These two values mean that someone else
    // holds the lock; others mean that locking itself failed.
    const int error = errno;
    const std::string refusal = error == EAGAIN || error == EACCES
                                    ? in_use(drive_c, read_holder_text(fd), way_out)
                                    : cannot_lock(drive_c, std::strerror(error));
    ::close(fd);
    return {std::nullopt, refusal};
  }
  write_holder(fd);
  return {StationLock(fd), ""};
}

std::optional<PrivateDirectory> PrivateDirectory::create() {
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / "quillbox-c-XXXXXX").string();
  // `ec` is tested first, so without a temporary directory nothing is made under a relative path.
  // mkdtemp writes the final name into `pattern`.
  if (ec || ::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return PrivateDirectory(pattern);
}

PrivateDirectory::PrivateDirectory(PrivateDirectory&& other) noexcept : path_(std::move(other.path_)) {
  // A moved-from path may still hold its text, and the old object's destructor would then delete
  // the directory in use.
  other.path_.clear();
}

PrivateDirectory::~PrivateDirectory() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

DriveCResult hold_drive_c(platform::MachineSettings& settings) {
  if (!settings.drives.contains('C')) {
    std::optional<PrivateDirectory> own = PrivateDirectory::create();
    if (!own) return {std::nullopt, "cannot make a private drive C: in the temporary directory"};
    // The settings change only once the directory exists. It needs no lock, as mkdtemp gives each
    // run a new name.
    settings.drives['C'] = own->path();
    return {DriveC{std::nullopt, std::move(own)}, ""};
  }
  LockResult locked = take_station_lock(settings.drives.at('C'), kHeadlessWayOut);
  if (!locked.lock) return {std::nullopt, locked.refusal};
  return {DriveC{std::move(locked.lock), std::nullopt}, ""};
}

}  // namespace quillbox::station
