#include "platform/dos/volume.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/dos/errors.h"

namespace quillbox::platform::dos {

std::unique_ptr<OpenedFile> open_existing_file(const Volume& volume, const std::vector<std::string>& dos_parts) {
  HostEntry entry;
  const std::uint16_t error = volume.find(dos_parts, true, entry);
  if (error != 0 || !entry.exists || entry.is_directory || entry.special) {
    errno = error == kErrorFileNotFound || error == kErrorPathNotFound ? ENOENT : EACCES;
    return nullptr;
  }
  // The volume opens without blocking and checks the type again: the entry may have been
  // swapped since it was found.
  return volume.open_file(entry.place, O_RDONLY);
}

}  // namespace quillbox::platform::dos
