// One PC per C:. A station holds an exclusive host lock on its drive C: for its whole life, since
// the program keeps its staging and swap files there and two PCs writing them at once would mix
// each other's notes. The lock is an open-file-description lock on a file in C: whose host name
// has no DOS form (so DIR never shows it and DOS cannot open it); the file holds the holder's
// process id and host name, for the refusal a second station gives.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/assembly/settings.h"
#include "station/host/result.h"

namespace quillbox::station {

// The lock file's host name in a C: directory.
inline constexpr const char* kStationLockFile = ".quillbox-station";

// Takes the lock on a C: directory; refused (one line) saying who holds it and, with `way_out`,
// how to start a station beside it (the way outs are below).
class StationLock;
Result<StationLock> take_station_lock(const std::filesystem::path& drive_c, const std::string& way_out);

class StationLock {
 public:
  StationLock(StationLock&& other) noexcept;
  StationLock& operator=(StationLock&&) = delete;
  StationLock(const StationLock&) = delete;
  ~StationLock();

 private:
  friend Result<StationLock> take_station_lock(const std::filesystem::path& drive_c, const std::string& way_out);
  explicit StationLock(int fd) : fd_(fd) {}
  int fd_;
};

// How a second station for the same user gets a C: of its own, for the refusal.
inline constexpr const char* kStationWayOut = "start it with --home DIR or --drive C=DIR";
inline constexpr const char* kHeadlessWayOut = "give it another --drive C=DIR, or none for a private one";

// A directory of its own for one run (quillbox-c-XXXXXX in the host's temporary directory),
// removed with everything in it at the end. It holds an open-file-description lock on a file
// inside for its life, which the host drops when the process dies however it dies: a folder
// whose lock can be taken was left by a process that is gone (SIGKILL), and the next create()
// removes it. A folder with no lock file yet is only taken for left behind once it is older
// than its maker needs to lock it.
class PrivateDirectory {
 public:
  // Empty when the host's temporary directory has no room for it.
  static std::optional<PrivateDirectory> create();
  // Removes the private directories of this user that their processes left behind.
  static void remove_abandoned();
  PrivateDirectory(PrivateDirectory&& other) noexcept;
  PrivateDirectory& operator=(PrivateDirectory&&) = delete;
  ~PrivateDirectory();
  const std::filesystem::path& path() const { return path_; }

 private:
  PrivateDirectory(std::filesystem::path path, int owner_lock) : path_(std::move(path)), owner_lock_(owner_lock) {}
  std::filesystem::path path_;
  int owner_lock_ = -1;
};

// What keeps a headless run's C: for its life: the lock on the mapped directory, or a private
// directory when none is mapped.
struct DriveC {
  std::optional<StationLock> lock;
  std::optional<PrivateDirectory> private_directory;
};

// Maps C: to a new private directory when `settings` maps none; otherwise locks the mapped one.
// Refused in one line when neither can be had.
Result<DriveC> hold_drive_c(platform::MachineSettings& settings);

}  // namespace quillbox::station
