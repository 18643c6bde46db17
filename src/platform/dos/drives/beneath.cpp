#include "platform/dos/drives/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quillbox::platform::dos {

namespace {

bool single_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string joined(std::span<const std::string> names) {
  if (names.empty()) return ".";
  std::string path;
  for (const std::string& name : names) {
    if (!path.empty()) path += '/';
    path += name;
  }
  return path;
}

// ENOSYS where the kernel predates the call; EPERM where a sandbox filters calls it does not
// know. Either way the walk gives the same answer.
bool kernel_lacks_scoped_open(int error) { return error == ENOSYS || error == EPERM; }

int open_scoped(int base, const std::string& path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;  // the call refuses a mode it would not use
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  return static_cast<int>(::syscall(SYS_openat2, base, path.c_str(), &how, sizeof how));
}

// With O_DIRECTORY or O_PATH, O_NOFOLLOW does not refuse a link by itself: a link is ELOOP here
// as it is for the kernel's scoped lookup.
bool is_link(int at, const std::string& name) {
  struct stat st {};
  return ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

int open_one(int at, const std::string& name, int flags, mode_t mode) {
  HostFd fd(::openat(at, name.c_str(), flags | O_NOFOLLOW, mode));
  if (!fd.valid()) {
    if (errno == ENOTDIR && is_link(at, name)) errno = ELOOP;
    return -1;
  }
  struct stat st {};
  if ((flags & O_PATH) != 0 && ::fstat(fd.get(), &st) == 0 && S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return -1;
  }
  return fd.release();
}

int open_stepwise(int base, std::span<const std::string> names, int flags, mode_t mode) {
  if (names.empty()) return ::openat(base, ".", flags, mode);
  HostFd directory;
  int at = base;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    directory = HostFd(open_one(at, names[i], O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    if (!directory.valid()) return -1;
    at = directory.get();
  }
  return open_one(at, names.back(), flags, mode);
}

}  // namespace

void HostFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int open_beneath(int base, std::span<const std::string> names, int flags, mode_t mode, Walk walk) {
  if (!std::all_of(names.begin(), names.end(), single_name)) {
    errno = EINVAL;
    return -1;
  }
  flags |= O_CLOEXEC;
  if (walk == Walk::Kernel) {
    const int fd = open_scoped(base, joined(names), flags, mode);
    if (fd >= 0 || !kernel_lacks_scoped_open(errno)) return fd;
  }
  return open_stepwise(base, names, flags, mode);
}

}  // namespace quillbox::platform::dos
