// The station's watch on its message files: new records found through the file watch become
// the notice, and the PC's own DOS tells when the user read a file (the reader, TYPE, printing:
// opened for reading) or when this station itself wrote to one (a note it sent, an erase).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/dos/services/dos.h"
#include "station/watch/file_watch.h"
#include "station/watch/message_notice.h"

namespace quillbox::station {

struct NoticeFiles {
  WatchedFile own, broadcast;
  std::string user;                      // as the configuration names the user
  std::string broadcast_dos_path;        // e.g. "S:\EVRYBODY.MSG"
  // The station's C:, where what the user has seen of the broadcasts is kept. With it the notes
  // that wait in the own file and the broadcasts not seen are news from the start, and reading
  // the broadcast file at the station records it as seen.
  std::optional<std::filesystem::path> seen_on;
};

class MessageWatch {
 public:
  // Watches from now on; what the files hold already is not news (but see `seen_on`). Hooks `dos` for the rest of
  // its life, which must not end before this object's.
  MessageWatch(NoticeFiles files, platform::dos::Dos& dos, bool in_tmux);
  ~MessageWatch();
  MessageWatch(const MessageWatch&) = delete;
  MessageWatch& operator=(const MessageWatch&) = delete;

  // What to write to the terminal: the alert when new records came, the title when the notice
  // went; empty when nothing changed.
  std::string check(FileWatch::Clock::time_point now);
  std::string dismiss();
  std::string status() const { return notice_.status(); }
  // What a waiting caller wakes for: the file watch's descriptor (-1: none) and the time to its
  // next poll (negative: none due).
  int fd() const { return watch_.fd(); }
  std::chrono::milliseconds until_next_poll(FileWatch::Clock::time_point now) const { return watch_.until_next_poll(now); }

 private:
  void dos_used(const platform::dos::Dos::HostFileUse& use);
  // Nothing when the file's server is out of reach.
  std::optional<std::size_t> records_in(MessageNotice::File file) const;
  std::string title_if_changed();

  NoticeFiles files_;
  platform::dos::Dos& dos_;
  bool in_tmux_;
  FileWatch watch_;
  MessageNotice notice_;
  std::string shown_title_;
};

}  // namespace quillbox::station
