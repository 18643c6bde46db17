// Watching a few files for change: inotify on their directories where the host sees the
// changes (a local directory), and, only for the files inotify cannot see (a share drive's file,
// a directory on a network or FUSE file system, a directory inotify refused), at every poll
// interval their size and time stamp, which is all a network share lets another machine see.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/drives/volume.h"
#include "platform/function_ref.h"

namespace quillbox::station {

// A watched file, found by its DOS names from its drive's root and read only through the drive,
// so only ever inside that root: a host directory's file (its host path known, so that inotify
// can watch its directory) or a file of an SMB share, which is only ever polled.
struct WatchedFile {
  WatchedFile(std::shared_ptr<const platform::dos::Volume> on, std::vector<std::string> parts,
              std::filesystem::path host_path = {})
      : drive(std::move(on)), dos_parts(std::move(parts)), host(std::move(host_path)) {}

  std::shared_ptr<const platform::dos::Volume> drive;
  std::vector<std::string> dos_parts;
  std::filesystem::path host;  // empty for a file only the drive reaches; never opened by this name
};

// What a read of a watched file found: a regular file's bytes, nothing there, something the
// drive does not give (a link out of its root, a FIFO, socket, device or directory), or the
// drive's server out of reach, which says nothing about the file.
enum class Found { File, Missing, Refused, OutOfReach };
struct WatchedBytes {
  Found found = Found::Missing;
  std::string bytes;  // empty unless found
};
WatchedBytes read_watched(const WatchedFile& file);
// The same read piece by piece to `each`, for a file too large to hold whole; a file out of
// reach after some pieces is OutOfReach all the same.
Found read_watched_in_pieces(const WatchedFile& file, platform::FunctionRef<void(std::string_view)> each);
// The file's identity as DOS's open files report it (host device and inode, or the server's).
std::optional<platform::dos::FileIdentity> identity_of(const WatchedFile& file);

// Set to anything but "0", this environment variable turns inotify off, as on a share.
constexpr const char* kForcePollingVariable = "QUILLBOX_POLL_MESSAGES";
constexpr std::chrono::milliseconds kMessagePollInterval{2000};

class FileWatch {
 public:
  using Clock = std::chrono::steady_clock;
  FileWatch(std::vector<WatchedFile> files, bool force_polling,
            std::chrono::milliseconds poll_interval = kMessagePollInterval);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // The inotify descriptor to wait on (readable when something happened), or -1 when polling.
  int fd() const { return inotify_; }
  // The indexes of the files whose size, time stamp or identity differ from the last look:
  // the files inotify watches when it reported something, the others when the poll interval
  // has passed.
  std::vector<std::size_t> changed(Clock::time_point now);
  // How long a caller that waits may sleep before the next poll is due; negative when no file
  // is polled (inotify sees them all).
  std::chrono::milliseconds until_next_poll(Clock::time_point now) const;
  // Whether the file at `index` is polled rather than seen through inotify.
  bool polled(std::size_t index) const { return !seen_by_inotify_[index]; }
  // Takes the files' present state as seen, so the next look reports only later change.
  void take_as_seen();

 private:
  struct Look {
    bool exists = false;
    std::uintmax_t size = 0;
    long long modified_ns = 0;
    unsigned long long inode = 0;
    bool operator==(const Look&) const = default;
  };
  static std::optional<Look> look_at(const WatchedFile& file);  // nothing: no look to be had now
  bool drain_events();

  std::vector<WatchedFile> files_;
  std::vector<Look> seen_;
  std::vector<bool> seen_by_inotify_;
  int inotify_ = -1;
  std::chrono::milliseconds interval_;
  Clock::time_point next_poll_;
};

// True when the force-polling variable is set to anything but "0".
bool polling_forced();

}  // namespace quillbox::station
