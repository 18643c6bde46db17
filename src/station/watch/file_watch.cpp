/*
 * Reports which watched files have changed by comparing a fresh look at each with the remembered
 * one. The constructor divides the files into those whose directory inotify watches and those left
 * to the poll timer, then records their state; changed() follows that division when it picks the
 * files to look at. An inotify event merely prompts a look. Reads and looks go through the drive,
 * whose fault flag tells a drive out of reach from a missing file.
 */
#include "station/watch/file_watch.h"

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <string_view>

namespace quillbox::station {

namespace {
constexpr std::uint32_t kDirectoryEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB;

// File systems whose files other machines change without this host's inotify hearing of it:
// the network clients (NFS, SMB and CIFS, AFS, Ceph, 9P) and FUSE, which most of them use.
bool changed_elsewhere(const std::filesystem::path& directory) {
  constexpr long kRemote[] = {0x6969, 0x517B, static_cast<long>(0xFF534D42), static_cast<long>(0xFE534D42),
                              0x5346414F, 0x00C36400, 0x01021997, 0x65735546};
  struct statfs fs {};
  // A directory that cannot be examined counts as remote, so its files are polled.
  if (::statfs(directory.c_str(), &fs) != 0) return true;
  return std::find(std::begin(kRemote), std::end(kRemote), static_cast<long>(fs.f_type)) != std::end(kRemote);
}
}  // namespace

bool polling_forced() {
  const char* v = std::getenv(kForcePollingVariable);
  return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

Found read_watched_in_pieces(const WatchedFile& file, platform::FunctionRef<void(std::string_view)> each) {
  // Discards a fault left by earlier work, so that the one tested at the end belongs to this read.
  file.drive->take_fault();
  const auto opened = platform::dos::open_existing_file(*file.drive, file.dos_parts);
  const Found found = opened.ok() ? Found::File : opened.error() == ENOENT ? Found::Missing : Found::Refused;
  std::array<std::uint8_t, 16384> block{};
  std::uint32_t at = 0;
  while (opened.ok()) {
    const auto n = opened.value()->read_at(at, block);
    if (!n.ok() || n.value() == 0) break;
    each(std::string_view(reinterpret_cast<const char*>(block.data()), n.value()));
    at += static_cast<std::uint32_t>(n.value());
  }
  if (file.drive->take_fault() != 0) return Found::OutOfReach;
  return found;
}

WatchedBytes read_watched(const WatchedFile& file) {
  WatchedBytes out;
  out.found = read_watched_in_pieces(file, [&out](std::string_view piece) { out.bytes.append(piece); });
  // Pieces that arrived before the drive went out of reach are dropped, lest a cut file pass for a
  // whole one.
  if (out.found == Found::OutOfReach) out.bytes.clear();
  return out;
}

std::optional<platform::dos::FileIdentity> identity_of(const WatchedFile& file) {
  const auto opened = platform::dos::open_existing_file(*file.drive, file.dos_parts);
  return opened.ok() ? opened.value()->identity() : std::nullopt;
}

FileWatch::FileWatch(std::vector<WatchedFile> files, bool force_polling, std::chrono::milliseconds poll_interval)
    : files_(std::move(files)), seen_by_inotify_(files_.size(), false), interval_(poll_interval),
      next_poll_(Clock::now() + poll_interval) {
  // Non-blocking, because drain_events() reads until nothing is left. If this fails, the
  // descriptor stays negative, the loop below does not run and every file is polled.
  if (!force_polling) inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  std::set<std::filesystem::path> watched, refused;
  for (std::size_t i = 0; i < files_.size() && inotify_ >= 0; ++i) {
    if (files_[i].host.empty()) continue;
    const std::filesystem::path directory = files_[i].host.parent_path();
    // Both outcomes are remembered, so files that share a directory cost one check and one watch.
    if (!watched.contains(directory) && !refused.contains(directory)) {
      const bool seen = !changed_elsewhere(directory) && inotify_add_watch(inotify_, directory.c_str(), kDirectoryEvents) >= 0;
      (seen ? watched : refused).insert(directory);
    }
    seen_by_inotify_[i] = watched.contains(directory);
  }
  take_as_seen();
}

FileWatch::~FileWatch() {
  if (inotify_ >= 0) ::close(inotify_);
}

// Returns nothing when the drive had a fault, but an empty Look when the drive answered and there
// is no file to measure. Callers need the difference: the first says nothing about the file, the
// second can mean that it was deleted.
std::optional<FileWatch::Look> FileWatch::look_at(const WatchedFile& file) {
  file.drive->take_fault();
  const auto opened = platform::dos::open_existing_file(*file.drive, file.dos_parts);
  const auto size = opened.ok() ? opened.value()->size() : std::nullopt;
  const auto modified = opened.ok() ? opened.value()->modified() : std::nullopt;
  const auto id = opened.ok() ? opened.value()->identity() : std::nullopt;
  if (file.drive->take_fault() != 0) return std::nullopt;
  if (!size || !modified) return Look{};
  return Look{true, *size, static_cast<long long>(*modified) * 1'000'000'000LL,
              id ? static_cast<unsigned long long>(id->inode) : 0ULL};
}

void FileWatch::take_as_seen() {
  seen_.clear();
  // A file out of reach now is recorded as absent, so it is reported as changed once a look finds
  // it.
  for (const auto& f : files_) seen_.push_back(look_at(f).value_or(Look{}));
}

bool FileWatch::drain_events() {
  if (inotify_ < 0) return false;
  bool any = false;
  // The events' contents are ignored. They are read to the end because a descriptor with events
  // left stays readable and would wake a waiting caller at once.
  alignas(inotify_event) std::array<char, 4096> buffer;
  while (::read(inotify_, buffer.data(), buffer.size()) > 0) any = true;
  return any;
}

std::vector<std::size_t> FileWatch::changed(Clock::time_point now) {
  const bool events = drain_events();
  const bool poll = now >= next_poll_;
  // Counted from now, not from the missed time, so a late call does not set off a run of overdue
  // polls.
  if (poll) next_poll_ = now + interval_;
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (!(seen_by_inotify_[i] ? events : poll)) continue;
    const auto look = look_at(files_[i]);
    // Without a look the old state stays, and a change made meanwhile shows when the drive answers
    // again.
    if (!look || *look == seen_[i]) continue;
    seen_[i] = *look;
    out.push_back(i);
  }
  return out;
}

std::chrono::milliseconds FileWatch::until_next_poll(Clock::time_point now) const {
  if (std::all_of(seen_by_inotify_.begin(), seen_by_inotify_.end(), [](bool seen) { return seen; })) {
    return std::chrono::milliseconds(-1);
  }
  if (now >= next_poll_) return std::chrono::milliseconds(0);
  // The cast cuts off fractions, so a millisecond is added to avoid waking too early: 1999.4 ms
  // left gives 2000.
  return std::chrono::duration_cast<std::chrono::milliseconds>(next_poll_ - now) + std::chrono::milliseconds(1);
}

}  // namespace quillbox::station
