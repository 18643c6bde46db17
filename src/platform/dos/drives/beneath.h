// Host names opened below a directory descriptor, never through a symbolic link and never
// above that directory, in a way a concurrent rename or link cannot redirect: the kernel's
// scoped lookup where the host has it, a walk of single names with O_NOFOLLOW where it has not.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <utility>

namespace quillbox::platform::dos {

// A host descriptor that closes itself.
class HostFd {
 public:
  HostFd() = default;
  explicit HostFd(int fd) : fd_(fd) {}
  HostFd(HostFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  HostFd& operator=(HostFd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  HostFd(const HostFd&) = delete;
  HostFd& operator=(const HostFd&) = delete;
  ~HostFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Kernel: openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, stepping down to the walk when the
// host kernel lacks it. Stepwise: always the walk (so the walk itself can be tried everywhere).
enum class Walk { Kernel, Stepwise };

// Opens the entry `names` lead to from `base` (no names: `base` itself) with open(2) `flags`
// (O_CLOEXEC is added). Every name is one host directory entry: not empty, not "." or "..",
// without '/'. A link anywhere on the way, the last name included, fails with ELOOP; a bad
// name with EINVAL. -1 with errno set on failure, as open(2).
int open_beneath(int base, std::span<const std::string> names, int flags, mode_t mode = 0, Walk walk = Walk::Kernel);

}  // namespace quillbox::platform::dos
