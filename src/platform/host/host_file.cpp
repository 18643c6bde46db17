/*
 * Opens host files by path and reads them whole, refusing other kinds of file without waiting on
 * them. The open goes first and the kind is checked on the descriptor, so what was checked is what
 * is then read, even if the path is renamed meanwhile. A failure comes back as -1 or nullopt with
 * the reason in `refusal`, and an opened descriptor is closed on the way out.
 */
#include "platform/host/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillbox::platform {

namespace {

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

std::optional<std::string> read_whole(int fd, std::string& refusal) {
  std::string text;
  char block[4096];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n == 0) return text;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      refusal = std::strerror(errno);
      return std::nullopt;
    }
    text.append(block, static_cast<std::size_t>(n));
    // Checked after each append, so the text never passes the limit by more than one block; a file
    // of exactly the limit is accepted.
    if (text.size() > kMostHostFileBytes) {
      refusal = "larger than " + std::to_string(kMostHostFileBytes) + " bytes";
      return std::nullopt;
    }
  }
}

}  // namespace

int open_host_regular_file(const std::filesystem::path& file, int flags, std::string& refusal, mode_t mode,
                           AlsoTaken also) {
  // Without O_NONBLOCK, opening a FIFO for reading would wait here for a writer, before fstat
  // could refuse it.
  const int fd = ::open(file.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) {
    refusal = std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    refusal = std::strerror(errno);
  } else if (S_ISCHR(st.st_mode) && also == AlsoTaken::CharacterDevice) {
    return fd;
  } else if (!S_ISREG(st.st_mode)) {
    refusal = kind_of(st.st_mode) + ", not a regular file";
  } else if ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    refusal = std::strerror(errno);
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

std::optional<std::string> read_host_regular_file(const std::filesystem::path& file, std::string& refusal,
                                                  struct stat* seen) {
  const int fd = open_host_regular_file(file, O_RDONLY, refusal);
  if (fd < 0) return std::nullopt;
  if (seen != nullptr && ::fstat(fd, seen) != 0) {
    refusal = std::strerror(errno);
    ::close(fd);
    return std::nullopt;
  }
  auto text = read_whole(fd, refusal);
  ::close(fd);
  return text;
}

}  // namespace quillbox::platform
