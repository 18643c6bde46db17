#include "platform/dos/drives/volume.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/dos/services/errors.h"

namespace quillbox::platform::dos {

std::uint16_t dos_error_of(int host_error) {
  switch (host_error) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EEXIST: return kErrorFileExists;
    default: return kErrorAccessDenied;
  }
}

VolumeResult<std::unique_ptr<OpenedFile>> open_existing_file(const Volume& volume, const std::vector<std::string>& dos_parts) {
  const VolumeResult<HostEntry> entry = volume.find(dos_parts, true);
  // Nothing on the way or at the end is nothing there; anything else is refused.
  if (!entry.ok()) return HostError{entry.error() == ENOTDIR || entry.error() == ENOENT ? ENOENT : EACCES};
  if (!entry->exists || entry->is_directory || entry->special) return HostError{EACCES};
  // The volume opens without blocking and checks the type again: the entry may have been
  // swapped since it was found.
  return volume.open_file(entry->place, O_RDONLY);
}

}  // namespace quillbox::platform::dos
