// What a DOS drive stands on: a host directory or a directory of a network share. The DOS file
// functions find, list, open, delete and rename through a Volume, and read, write, size, stamp
// and lock an open file through its OpenedFile; neither ever gives the DOS a host path.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/drives/beneath.h"

namespace quillbox::platform::dos {

struct DirectoryEntry {
  std::string dos_name;  // code page 437, upper case
  bool is_directory = false;
  bool read_only = false;
  std::uint32_t size = 0;
  std::time_t modified = 0;
};

// Where a found (or to be created) entry is: its directory and its name there, the names from
// the root to that directory. A host directory also keeps the directory open; an empty name is
// that directory itself (the root, or a link to it).
struct HostPlace {
  HostFd directory;
  std::string name;
  std::vector<std::string> from_root;  // names from the root to `directory`
};

struct HostEntry {
  HostPlace place;
  bool exists = false;
  bool is_directory = false;
  bool special = false;  // exists, but neither a regular file nor a directory
  bool read_only = false;
};

// The host file, as its stat names it, for someone watching files used through this PC.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

// What a call of a volume or an open file gives: its value, or the host's error number (an errno
// value) saying why not. Both kinds of drive fail in the host's numbers, which tell more than
// DOS's (a full disk, a read-only file system); dos_error() says one as DOS does.
struct HostError {
  int number;
};
std::uint16_t dos_error_of(int host_error);
// A failure with no number (errno left 0) is still one.
constexpr int failed(HostError error) { return error.number != 0 ? error.number : EIO; }

template <typename T>
class [[nodiscard]] VolumeResult {
 public:
  VolumeResult(T value) : value_(std::move(value)) {}
  VolumeResult(HostError error) : error_(failed(error)) {}

  bool ok() const { return error_ == 0; }
  // Only of a result that is ok.
  T& value() & { return value_; }
  const T& value() const& { return value_; }
  T&& value() && { return std::move(value_); }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }
  int error() const { return error_; }  // 0 when ok
  std::uint16_t dos_error() const { return ok() ? 0 : dos_error_of(error_); }

 private:
  T value_{};
  int error_ = 0;
};

template <>
class [[nodiscard]] VolumeResult<void> {
 public:
  VolumeResult() = default;
  VolumeResult(HostError error) : error_(failed(error)) {}

  bool ok() const { return error_ == 0; }
  int error() const { return error_; }
  std::uint16_t dos_error() const { return ok() ? 0 : dos_error_of(error_); }

 private:
  int error_ = 0;
};

// How find() refuses, as DOS does: a missing or non-directory part on the way (path not found),
// a missing last part (file not found), a link it may not follow (access denied).
inline constexpr HostError kNoPathThere{ENOTDIR}, kNoFileThere{ENOENT}, kRefusedLink{EACCES};

// The result of a host call that answered -1 with errno set on failure.
inline VolumeResult<void> result_of_call(int answer) { return answer == 0 ? VolumeResult<void>() : HostError{errno}; }

// An open regular file.
class OpenedFile {
 public:
  virtual ~OpenedFile() = default;
  // How many bytes were read or written (fewer at the file's end); ENOSPC for a write that
  // found no room at all.
  virtual VolumeResult<std::size_t> read_at(std::uint32_t at, std::span<std::uint8_t> out) = 0;
  virtual VolumeResult<std::size_t> write_at(std::uint32_t at, std::span<const std::uint8_t> bytes) = 0;
  // Nothing when the size or time stamp cannot be told.
  virtual std::optional<std::uint64_t> size() = 0;
  virtual VolumeResult<void> truncate(std::uint32_t length) = 0;
  virtual std::optional<std::time_t> modified() = 0;
  virtual VolumeResult<void> set_modified(std::time_t when) = 0;
  // A byte-range lock that excludes every other opener of the file, or its release; refused
  // when someone else holds an overlapping one (or, for a release, when none was held).
  virtual VolumeResult<void> lock(std::uint32_t offset, std::uint32_t length, bool exclusive) = 0;
  virtual VolumeResult<void> unlock(std::uint32_t offset, std::uint32_t length) = 0;
  virtual std::optional<FileIdentity> identity() const { return std::nullopt; }
  // A create may hold back emptying a file of older content while the new content is written
  // over it, the handle showing only what was written; this empties it of the rest now, for
  // whoever looks at the file other than through this handle.
  virtual void finish_emptying() {}
};

class Volume {
 public:
  virtual ~Volume() = default;

  // Finds DOS names (canonical 8.3 parts, no "." or "..") from the root: the entry, or the
  // entry to create (in upper case) for a missing last part without `must_exist`. Refused as
  // DOS refuses (kNoPathThere, kNoFileThere with `must_exist`, kRefusedLink).
  virtual VolumeResult<HostEntry> find(const std::vector<std::string>& dos_parts, bool must_exist) const = 0;
  // The directory's entries that DOS can show (regular files and directories), unsorted; none
  // when it cannot be listed.
  virtual std::vector<DirectoryEntry> list(const HostPlace& directory) const = 0;
  // The regular file at `place` with open(2) `flags` (O_CREAT, O_EXCL, O_TRUNC, O_RDWR or
  // O_RDONLY); EACCES for anything that is not a regular file.
  virtual VolumeResult<std::unique_ptr<OpenedFile>> open_file(const HostPlace& place, int flags, mode_t mode = 0) const = 0;
  virtual VolumeResult<void> remove(const HostPlace& place) const = 0;
  // A new directory at `place` (failing when anything is there), or the removal of an empty one:
  // one call each on the host or the server, so of two stations making the same one exactly one
  // succeeds.
  virtual VolumeResult<void> make_directory(const HostPlace& place) const = 0;
  virtual VolumeResult<void> remove_directory(const HostPlace& place) const = 0;
  virtual VolumeResult<void> rename(const HostPlace& from, const HostPlace& to) const = 0;
  virtual VolumeResult<void> set_read_only(const HostPlace& place, bool read_only) const = 0;
  // Bytes free and in all on the drive.
  struct Space {
    std::uint64_t free_bytes = 0, total_bytes = 0;
  };
  virtual VolumeResult<Space> space() const = 0;
  // How the way to the drive failed in the calls since the last asking, as a BIOS disk status
  // (0: it did not); a host directory never fails that way.
  virtual std::uint8_t take_fault() const { return 0; }
};

// The regular file at `dos_parts` on `volume`, found as DOS finds it (links only as far as the
// volume follows them) and opened to read. Anything else is never opened: ENOENT when nothing
// is there, EACCES for a refused link, a directory, a FIFO, socket or device.
VolumeResult<std::unique_ptr<OpenedFile>> open_existing_file(const Volume& volume, const std::vector<std::string>& dos_parts);

}  // namespace quillbox::platform::dos
