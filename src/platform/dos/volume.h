// What a DOS drive stands on: a host directory or a directory of a network share. The DOS file
// functions find, list, open, delete and rename through a Volume, and read, write, size, stamp
// and lock an open file through its OpenedFile; neither ever gives the DOS a host path.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dos/beneath.h"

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

// An open regular file. Every call answers -1 (or nullopt, false) with errno set on failure.
class OpenedFile {
 public:
  virtual ~OpenedFile() = default;
  virtual long read_at(std::uint32_t at, std::span<std::uint8_t> out) = 0;
  virtual long write_at(std::uint32_t at, std::span<const std::uint8_t> bytes) = 0;
  virtual std::optional<std::uint64_t> size() = 0;
  virtual int truncate(std::uint32_t length) = 0;
  virtual std::optional<std::time_t> modified() = 0;
  virtual int set_modified(std::time_t when) = 0;
  // A byte-range lock that excludes every other opener of the file, or its release; false
  // when someone else holds an overlapping one.
  virtual bool lock(std::uint32_t offset, std::uint32_t length, bool exclusive) = 0;
  virtual bool unlock(std::uint32_t offset, std::uint32_t length) = 0;
  virtual std::optional<FileIdentity> identity() const { return std::nullopt; }
  // A create may hold back emptying a file of older content while the new content is written
  // over it, the handle showing only what was written; this empties it of the rest now, for
  // whoever looks at the file other than through this handle.
  virtual void finish_emptying() {}
};

class Volume {
 public:
  virtual ~Volume() = default;

  // Finds DOS names (canonical 8.3 parts, no "." or "..") from the root. Errors as DOS gives
  // them: a missing or non-directory part on the way 3, a missing last part 2 with
  // `must_exist` (else the entry to create, in upper case), a refused link 5.
  virtual std::uint16_t find(const std::vector<std::string>& dos_parts, bool must_exist, HostEntry& out) const = 0;
  // The directory's entries that DOS can show (regular files and directories), unsorted.
  virtual std::vector<DirectoryEntry> list(const HostPlace& directory) const = 0;
  // The regular file at `place` with open(2) `flags` (O_CREAT, O_EXCL, O_TRUNC, O_RDWR or
  // O_RDONLY), or nullptr with errno (EACCES for anything that is not a regular file).
  virtual std::unique_ptr<OpenedFile> open_file(const HostPlace& place, int flags, mode_t mode = 0) const = 0;
  virtual int remove(const HostPlace& place) const = 0;
  // A new directory at `place` (failing when anything is there), or the removal of an empty one:
  // one call each on the host or the server, so of two stations making the same one exactly one
  // succeeds.
  virtual int make_directory(const HostPlace& place) const = 0;
  virtual int remove_directory(const HostPlace& place) const = 0;
  virtual int rename(const HostPlace& from, const HostPlace& to) const = 0;
  virtual int set_read_only(const HostPlace& place, bool read_only) const = 0;
  // Bytes free and in all on the drive; false when it cannot tell.
  virtual bool space(std::uint64_t& free_bytes, std::uint64_t& total_bytes) const = 0;
  // How the way to the drive failed in the calls since the last asking, as a BIOS disk status
  // (0: it did not); a host directory never fails that way.
  virtual std::uint8_t take_fault() const { return 0; }
};

// The regular file at `dos_parts` on `volume`, found as DOS finds it (links only as far as the
// volume follows them) and opened to read. Anything else is never opened: nullptr with errno
// ENOENT when nothing is there, EACCES for a refused link, a directory, a FIFO, socket or device.
std::unique_ptr<OpenedFile> open_existing_file(const Volume& volume, const std::vector<std::string>& dos_parts);

}  // namespace quillbox::platform::dos
