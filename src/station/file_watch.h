// Watching a few files for change: inotify on their directories where the host sees the
// changes (a local directory), and at every poll interval their size and time stamp, which is
// all a network share lets another machine see (for a share drive's file, through the drive).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/volume.h"

namespace quillbox::station {

// A watched file: a host file, or a file on a drive only the drive itself reaches (a directory
// of an SMB share), found by its DOS names from the drive's root and only ever polled.
struct WatchedFile {
  WatchedFile(std::filesystem::path file) : host(std::move(file)) {}  // NOLINT: a host file is the usual one
  WatchedFile(std::shared_ptr<const platform::dos::Volume> on, std::vector<std::string> parts)
      : drive(std::move(on)), dos_parts(std::move(parts)) {}

  std::filesystem::path host;                           // empty for a file on `drive`
  std::shared_ptr<const platform::dos::Volume> drive;
  std::vector<std::string> dos_parts;
};

// The file's bytes as they stand (empty when it is not there); nothing when its drive's server
// is out of reach, which says nothing about the file.
std::optional<std::string> read_watched(const WatchedFile& file);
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
  // The indexes of the files whose size, time stamp or identity differ from the last look,
  // looked at when inotify reported something or the poll interval has passed.
  std::vector<std::size_t> changed(Clock::time_point now);
  // How long a caller that waits may sleep before the next poll is due.
  std::chrono::milliseconds until_next_poll(Clock::time_point now) const;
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
  int inotify_ = -1;
  std::chrono::milliseconds interval_;
  Clock::time_point next_poll_;
};

// True when the force-polling variable is set to anything but "0".
bool polling_forced();

}  // namespace quillbox::station
