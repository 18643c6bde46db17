// One DOS drive on a host directory, held open from the start: every name is found and every
// entry reached from that descriptor down, a directory descriptor at a time, so the host paths
// of the drive are never looked up again by name. What the DOS file functions do to a drive's
// files (find, list, open, create, delete, rename, attributes, free space) goes through here.
//
// Links: a symbolic link on the way is followed once, and only when its target, taken from the
// link's own directory (or an absolute target naming a place under the root), lies under the
// root and is reached without a further link; any other link is "access denied". Only regular
// files are files: a FIFO, socket or device node is found (so nothing else is created in its
// place) but never opened or listed.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/drives/beneath.h"
#include "platform/dos/drives/volume.h"

namespace quillbox::platform::dos {

class HostDrive final : public Volume {
 public:
  // nullopt when `root` is not a directory that can be opened.
  static std::optional<HostDrive> open(const std::filesystem::path& root, Walk walk = Walk::Kernel);

  VolumeResult<HostEntry> find(const std::vector<std::string>& dos_parts, bool must_exist) const override;
  std::vector<DirectoryEntry> list(const HostPlace& directory) const override;
  // Opened without blocking (O_NONBLOCK is cleared once it is known to be a regular file); its
  // locks are open-file-description locks, so they exclude every other opener on this host.
  VolumeResult<std::unique_ptr<OpenedFile>> open_file(const HostPlace& place, int flags, mode_t mode = 0) const override;
  VolumeResult<void> remove(const HostPlace& place) const override;
  VolumeResult<void> make_directory(const HostPlace& place) const override;
  VolumeResult<void> remove_directory(const HostPlace& place) const override;
  VolumeResult<void> rename(const HostPlace& from, const HostPlace& to) const override;
  VolumeResult<void> set_read_only(const HostPlace& place, bool read_only) const override;
  VolumeResult<Space> space() const override;

 private:
  HostDrive(HostFd root, std::filesystem::path path, Walk walk) : root_(std::move(root)), path_(std::move(path)), walk_(walk) {}

  // The entry `name` in `directory` (reached by `from_root`) as it stands, a link followed once:
  // its stat in `st` and, when `place` is given, where it is. False for a link that may not be
  // followed and an entry that went away. `handed`, when given, holds `directory` and gives it
  // to the place instead of a copy. `looked`: `st` already holds the entry's stat, just taken.
  bool settle(int directory, const std::vector<std::string>& from_root, const std::string& name, struct stat& st,
              HostPlace* place, HostFd* handed = nullptr, bool looked = false) const;
  bool follow_link(int directory, const std::vector<std::string>& from_root, const std::string& name, struct stat& st,
                   HostPlace* place) const;
  std::optional<std::vector<std::string>> target_from_root(const std::vector<std::string>& from_root,
                                                           const std::string& target) const;
  int open_at(int base, const std::vector<std::string>& names, int flags, mode_t mode = 0) const {
    return open_beneath(base, names, flags, mode, walk_);
  }
  HostFd open_directory(int base, const std::vector<std::string>& names) const;

  HostFd root_;
  std::filesystem::path path_;  // canonical; only to recognise absolute link targets
  Walk walk_;
};

}  // namespace quillbox::platform::dos
