// Watching a few host files for change: inotify on their directories where the host sees the
// changes (a local directory), and at every poll interval their size and time stamp, which is
// all a network share lets another machine see.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

namespace quillbox::station {

// Set to anything but "0", this environment variable turns inotify off, as on a share.
constexpr const char* kForcePollingVariable = "QUILLBOX_POLL_MESSAGES";
constexpr std::chrono::milliseconds kMessagePollInterval{2000};

class FileWatch {
 public:
  using Clock = std::chrono::steady_clock;
  FileWatch(std::vector<std::filesystem::path> files, bool force_polling,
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
  static Look look_at(const std::filesystem::path& file);
  bool drain_events();

  std::vector<std::filesystem::path> files_;
  std::vector<Look> seen_;
  int inotify_ = -1;
  std::chrono::milliseconds interval_;
  Clock::time_point next_poll_;
};

// True when the force-polling variable is set to anything but "0".
bool polling_forced();

}  // namespace quillbox::station
