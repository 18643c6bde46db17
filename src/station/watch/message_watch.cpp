/*
 * Counts the records in the user's own message file and the broadcast file and hands the counts to
 * the notice, which holds what is news. Counts come by two paths: check() after the file watch
 * reports a change, and dos_used() when the hooked DOS opens or closes one of the files. Text for
 * the terminal leaves only through check() and dismiss(), with shown_title_ keeping an unchanged
 * title from being sent twice.
 */
#include "station/watch/message_watch.h"

#include "station/watch/message_records.h"
#include "station/watch/seen_broadcasts.h"

namespace quillbox::station {

namespace {
using File = MessageNotice::File;

bool is_file(const platform::dos::Dos::HostFileUse& use, const WatchedFile& file) {
  // Compared by device and inode, so the name DOS used does not matter; a file without an identity
  // matches nothing.
  const auto id = identity_of(file);
  return id && id->device == use.device && id->inode == use.inode;
}
}  // namespace

MessageWatch::MessageWatch(NoticeFiles files, platform::dos::Dos& dos, bool in_tmux)
    : files_(std::move(files)),
      dos_(dos),
      in_tmux_(in_tmux),
      watch_({files_.own, files_.broadcast}, polling_forced()),
      notice_(files_.user, files_.broadcast_dos_path) {
  const std::size_t own = records_in(File::Own).value_or(0), broadcasts = records_in(File::Broadcast).value_or(0);
  if (files_.seen_on) {
    notice_.start(File::Own, own, own);
    // With 7 broadcasts in the file and 5 seen, 2 start as new.
    notice_.start(File::Broadcast, broadcasts, new_broadcasts(broadcasts, seen_broadcasts(*files_.seen_on)));
  } else {
    notice_.update(File::Own, own);
    notice_.update(File::Broadcast, broadcasts);
  }
  dos_.watch_host_files([this](const platform::dos::Dos::HostFileUse& use) { dos_used(use); });
}

// The hook captures this object, so it is replaced before the object goes.
MessageWatch::~MessageWatch() { dos_.watch_host_files({}); }

std::optional<std::size_t> MessageWatch::records_in(File file) const {
  const WatchedBytes read = read_watched(file == File::Own ? files_.own : files_.broadcast);
  if (read.found == Found::OutOfReach) return std::nullopt;
  return count_records(read.bytes);
}

// Opened for reading: the user reads it. Opened to write: what others sent before counts first;
// at the last close what this station wrote is taken as seen.
void MessageWatch::dos_used(const platform::dos::Dos::HostFileUse& use) {
  for (const File file : {File::Own, File::Broadcast}) {
    if (!is_file(use, file == File::Own ? files_.own : files_.broadcast)) continue;
    if (use.finish_emptying) use.finish_emptying();
    const auto counted = records_in(file);
    if (!counted) continue;  // its server is out of reach: nothing known
    const std::size_t records = *counted;
    if (!use.writable && !use.closing) {
      notice_.read(file, records);
      if (file == File::Broadcast && files_.seen_on) record_seen_broadcasts(*files_.seen_on, records);
    }
    if (use.writable && !use.closing) notice_.update(file, records);
    if (use.writable && use.closing) notice_.take_as_seen(file, records);
  }
}

std::string MessageWatch::title_if_changed() {
  const std::string title = notice_.title();
  // Before any title was shown, an inactive notice leaves the terminal's title alone.
  if (title == shown_title_ || (shown_title_.empty() && !notice_.active())) return "";
  shown_title_ = title;
  return terminal_title(title);
}

std::string MessageWatch::check(FileWatch::Clock::time_point now) {
  bool grew = false;
  for (const std::size_t index : watch_.changed(now)) {
    // Indexes follow the order the constructor gave watch_: own first, then broadcast.
    const File file = index == 0 ? File::Own : File::Broadcast;
    // update() stands left of the || so that it still runs for the second file when the first
    // grew.
    if (const auto records = records_in(file)) grew = notice_.update(file, *records) || grew;
  }
  if (!grew) return title_if_changed();
  shown_title_ = notice_.title();
  return notice_alert(shown_title_, notice_.status(), in_tmux_);
}

std::string MessageWatch::dismiss() {
  notice_.dismiss();
  return title_if_changed();
}

}  // namespace quillbox::station
