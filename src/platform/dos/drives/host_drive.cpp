#include "platform/dos/drives/host_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/host/cp437.h"
#include "platform/dos/drives/names.h"

namespace quillbox::platform::dos {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kReadOnlyMode = 0444, kWritableMode = 0644;
constexpr std::size_t kListingBytes = 8192;  // directory entries read at a time

// Every name in the directory but "." and "..", read through a descriptor of its own (straight
// from the kernel: a directory stream would cost three more calls for each look).
void for_each_entry(int directory, const std::function<void(const std::string&)>& visit) {
  HostFd listing(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.valid()) return;
  alignas(dirent64) std::array<char, kListingBytes> buffer;
  for (;;) {
    const ssize_t got = ::getdents64(listing.get(), buffer.data(), buffer.size());
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const dirent64*>(buffer.data() + at);
      at += e->d_reclen;
      const std::string name = e->d_name;
      if (name != "." && name != "..") visit(name);
    }
  }
}

// The host entry that shows as `dos_name`; of several, the same one every time: the least. When
// it was found by its name, `st` is what the host says of it (no second look needed).
std::optional<std::string> entry_named(int directory, const std::string& dos_name, std::optional<struct stat>& st) {
  // Host names that show as one DOS name differ only in the case of ASCII letters, and capitals
  // sort first: the name as DOS writes it, when it is there, is the one, found without reading
  // the whole directory.
  const std::string as_written = cp437_to_utf8(dos_name);
  st.emplace();
  if (dos_name_of_host(as_written) == dos_name && ::fstatat(directory, as_written.c_str(), &*st, AT_SYMLINK_NOFOLLOW) == 0)
    return as_written;
  st.reset();
  std::optional<std::string> match;
  for_each_entry(directory, [&](const std::string& host_name) {
    const auto shown = dos_name_of_host(host_name);
    if (shown && *shown == dos_name && (!match || host_name < *match)) match = host_name;
  });
  return match;
}

struct stat stat_of_nothing() { return {}; }

bool shows_as_file_or_directory(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode); }
bool read_only_mode(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

std::vector<std::string> below(std::vector<std::string> from_root, const std::string& name) {
  if (!name.empty()) from_root.push_back(name);
  return from_root;
}

}  // namespace

std::optional<HostDrive> HostDrive::open(const fs::path& root, Walk walk) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  HostFd fd(::open(canonical.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  return HostDrive(std::move(fd), canonical, walk);
}

HostFd HostDrive::open_directory(int base, const std::vector<std::string>& names) const {
  return HostFd(open_at(base, names, O_PATH | O_DIRECTORY));
}

VolumeResult<HostEntry> HostDrive::find(const std::vector<std::string>& dos_parts, bool must_exist) const {
  HostEntry out;
  HostFd directory = open_directory(root_.get(), {});
  std::vector<std::string> from_root;
  if (!directory.valid()) return kNoPathThere;
  if (dos_parts.empty()) {
    out.place = HostPlace{std::move(directory), "", {}};
    out.exists = out.is_directory = true;
    return out;
  }
  for (std::size_t i = 0; i < dos_parts.size(); ++i) {
    const bool last = i + 1 == dos_parts.size();
    std::optional<struct stat> looked;
    const auto host_name = entry_named(directory.get(), dos_parts[i], looked);
    if (!host_name) {
      if (!last) return kNoPathThere;
      if (must_exist) return kNoFileThere;
      out.place = HostPlace{std::move(directory), cp437_to_utf8(dos_parts[i]), std::move(from_root)};
      return out;
    }
    HostPlace found;
    struct stat st = looked ? *looked : stat_of_nothing();
    if (!settle(directory.get(), from_root, *host_name, st, &found, &directory, looked.has_value())) {
      return kRefusedLink;
    }
    const bool is_directory = S_ISDIR(st.st_mode);
    if (last) {
      out.place = std::move(found);
      out.exists = true;
      out.is_directory = is_directory;
      out.special = !shows_as_file_or_directory(st);
      out.read_only = read_only_mode(st);
      return out;
    }
    if (!is_directory) return kNoPathThere;
    directory = found.name.empty() ? std::move(found.directory) : open_directory(found.directory.get(), {found.name});
    from_root = below(std::move(found.from_root), found.name);
    if (!directory.valid()) return kNoPathThere;  // swapped for something else meanwhile
  }
  return out;
}

bool HostDrive::settle(int directory, const std::vector<std::string>& from_root, const std::string& name,
                       struct stat& st, HostPlace* place, HostFd* handed, bool looked) const {
  if (!looked && ::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISLNK(st.st_mode)) return follow_link(directory, from_root, name, st, place);
  if (place != nullptr) {
    *place = HostPlace{handed != nullptr ? std::move(*handed) : HostFd(::fcntl(directory, F_DUPFD_CLOEXEC, 0)), name, from_root};
    if (!place->directory.valid()) return false;
  }
  return true;
}

bool HostDrive::follow_link(int directory, const std::vector<std::string>& from_root, const std::string& name,
                            struct stat& st, HostPlace* place) const {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(directory, name.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return false;
  target.resize(static_cast<std::size_t>(length));
  const auto names = target_from_root(from_root, target);
  if (!names) return false;
  HostPlace reached;
  if (names->empty()) {  // the root itself
    reached = HostPlace{open_directory(root_.get(), {}), "", {}};
    if (!reached.directory.valid() || ::fstat(reached.directory.get(), &st) != 0) return false;
  } else {
    std::vector<std::string> up(names->begin(), names->end() - 1);
    reached = HostPlace{open_directory(root_.get(), up), names->back(), up};
    if (!reached.directory.valid()) return false;
    if (::fstatat(reached.directory.get(), reached.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(st.st_mode)) return false;  // one link is followed, never a chain
  }
  if (place != nullptr) *place = std::move(reached);
  return true;
}

std::optional<std::vector<std::string>> HostDrive::target_from_root(const std::vector<std::string>& from_root,
                                                                    const std::string& target) const {
  std::vector<std::string> names = from_root;
  std::string rest = target;
  if (!target.empty() && target.front() == '/') {
    const fs::path inside = fs::path(target).lexically_normal().lexically_relative(path_);
    if (inside.empty() || *inside.begin() == "..") return std::nullopt;
    names.clear();
    rest = inside.string();
  }
  // The directories on the way were reached without links, so ".." here is what the host means.
  for (std::size_t start = 0; start <= rest.size();) {
    const std::size_t cut = std::min(rest.find('/', start), rest.size());
    const std::string name = rest.substr(start, cut - start);
    start = cut + 1;
    if (name.empty() || name == ".") continue;
    if (name != "..") {
      names.push_back(name);
    } else if (names.empty()) {
      return std::nullopt;  // above the root
    } else {
      names.pop_back();
    }
  }
  return names;
}

std::vector<DirectoryEntry> HostDrive::list(const HostPlace& directory) const {
  std::vector<DirectoryEntry> entries;
  const HostFd listed = directory.name.empty() ? open_directory(directory.directory.get(), {})
                                               : open_directory(directory.directory.get(), {directory.name});
  if (!listed.valid()) return entries;
  const std::vector<std::string> from_root = below(directory.from_root, directory.name);
  for_each_entry(listed.get(), [&](const std::string& host_name) {
    const auto shown = dos_name_of_host(host_name);
    struct stat st {};
    if (!shown || !settle(listed.get(), from_root, host_name, st, nullptr) || !shows_as_file_or_directory(st)) return;
    DirectoryEntry e;
    e.dos_name = *shown;
    e.is_directory = S_ISDIR(st.st_mode);
    e.read_only = read_only_mode(st);
    if (!e.is_directory) e.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(st.st_size, 0xFFFFFFFFu));
    e.modified = st.st_mtime;
    entries.push_back(std::move(e));
  });
  return entries;
}

namespace {

// A regular host file, read and written at positions; the descriptor closes with it. Emptied by
// a create, it keeps its older bytes while the new content is written over them from the start,
// so a file rewritten to its old length (a swap file) costs no truncation and no fresh blocks;
// reads and the size stop at what was written since, and whatever older bytes are not covered go
// once the handle is done or someone else looks at the file.
class HostFile final : public OpenedFile {
 public:
  HostFile(HostFd fd, std::optional<std::uint64_t> older_length) : fd_(std::move(fd)) {
    if (older_length) emptying_ = Emptying{0, *older_length};
  }
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile() override { finish_emptying(); }

  VolumeResult<std::size_t> read_at(std::uint32_t at, std::span<std::uint8_t> out) override {
    if (emptying_) out = out.first(at >= emptying_->shown ? 0 : std::min<std::uint64_t>(out.size(), emptying_->shown - at));
    const ssize_t n = ::pread(fd_.get(), out.data(), out.size(), at);
    if (n < 0) return HostError{errno};
    return static_cast<std::size_t>(n);
  }
  VolumeResult<std::size_t> write_at(std::uint32_t at, std::span<const std::uint8_t> bytes) override {
    if (emptying_ && at > emptying_->shown) finish_emptying();  // a gap reads as zeros, not older bytes
    const ssize_t n = ::pwrite(fd_.get(), bytes.data(), bytes.size(), at);
    if (n < 0) return HostError{errno};
    if (n > 0 && emptying_) {
      emptying_->shown = std::max<std::uint64_t>(emptying_->shown, std::uint64_t{at} + static_cast<std::uint64_t>(n));
      if (emptying_->shown >= emptying_->older) emptying_.reset();  // every older byte overwritten
    }
    return static_cast<std::size_t>(n);
  }
  std::optional<std::uint64_t> size() override {
    if (emptying_) return emptying_->shown;
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  }
  VolumeResult<void> truncate(std::uint32_t length) override {
    finish_emptying();
    return result_of_call(::ftruncate(fd_.get(), length));
  }
  std::optional<std::time_t> modified() override {
    finish_emptying();
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return std::nullopt;
    return st.st_mtime;
  }
  VolumeResult<void> set_modified(std::time_t when) override {
    finish_emptying();
    const timespec times[2] = {{when, 0}, {when, 0}};
    return result_of_call(::futimens(fd_.get(), times));
  }
  VolumeResult<void> lock(std::uint32_t offset, std::uint32_t length, bool exclusive) override {
    return set_lock(exclusive ? F_WRLCK : F_RDLCK, offset, length);
  }
  VolumeResult<void> unlock(std::uint32_t offset, std::uint32_t length) override {
    return set_lock(F_UNLCK, offset, length);
  }
  std::optional<FileIdentity> identity() const override {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
  }
  void finish_emptying() override {
    if (!emptying_) return;
    ::ftruncate(fd_.get(), static_cast<off_t>(emptying_->shown));
    emptying_.reset();
  }

 private:
  VolumeResult<void> set_lock(short type, std::uint32_t offset, std::uint32_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
    return result_of_call(::fcntl(fd_.get(), F_OFD_SETLK, &fl));
  }

  // An emptying held back: the length the handle shows, the host file's length at the create.
  struct Emptying {
    std::uint64_t shown = 0;
    std::uint64_t older = 0;
  };

  HostFd fd_;
  std::optional<Emptying> emptying_;
};

}  // namespace

VolumeResult<std::unique_ptr<OpenedFile>> HostDrive::open_file(const HostPlace& place, int flags, mode_t mode) const {
  if (place.name.empty()) return HostError{EACCES};
  // Without blocking: a FIFO would wait for its other end, a device for its hardware.
  // A create's emptying is left to the file (see HostFile).
  const bool empties = (flags & O_TRUNC) != 0;
  HostFd fd(open_at(place.directory.get(), {place.name}, (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY, mode));
  if (!fd.valid()) return HostError{errno};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return HostError{errno};
  if (!S_ISREG(st.st_mode)) return HostError{EACCES};
  ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);  // the status flags it was opened with, but this one
  std::optional<std::uint64_t> older;
  if (empties && st.st_size > 0) {
    older = static_cast<std::uint64_t>(st.st_size);
  } else if (empties && ::ftruncate(fd.get(), 0) != 0) {  // nothing to keep: stamped as emptied now
    return HostError{errno};
  }
  return std::unique_ptr<OpenedFile>(std::make_unique<HostFile>(std::move(fd), older));
}

VolumeResult<void> HostDrive::remove(const HostPlace& place) const {
  return result_of_call(::unlinkat(place.directory.get(), place.name.c_str(), 0));
}

VolumeResult<void> HostDrive::make_directory(const HostPlace& place) const {
  return result_of_call(::mkdirat(place.directory.get(), place.name.c_str(), 0777));
}

VolumeResult<void> HostDrive::remove_directory(const HostPlace& place) const {
  return result_of_call(::unlinkat(place.directory.get(), place.name.c_str(), AT_REMOVEDIR));
}

VolumeResult<void> HostDrive::rename(const HostPlace& from, const HostPlace& to) const {
  return result_of_call(::renameat(from.directory.get(), from.name.c_str(), to.directory.get(), to.name.c_str()));
}

VolumeResult<void> HostDrive::set_read_only(const HostPlace& place, bool read_only) const {
  return result_of_call(::fchmodat(place.directory.get(), place.name.c_str(),
                                   read_only ? kReadOnlyMode : kWritableMode, AT_SYMLINK_NOFOLLOW));
}

VolumeResult<Volume::Space> HostDrive::space() const {
  struct statvfs vfs {};
  if (::fstatvfs(root_.get(), &vfs) != 0) return HostError{errno};
  return Space{static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize,
               static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize};
}

}  // namespace quillbox::platform::dos
