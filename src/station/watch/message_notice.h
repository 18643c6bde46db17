// The new-message notice: which of the watched message files (the user's own and the broadcast
// file) hold records the user has not seen, the status-row text and the terminal title that say
// so, and the terminal sequences that ring the bell and ask for a desktop notification. It draws
// nothing itself and never touches the PC's screen.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace quillbox::station {

class MessageNotice {
 public:
  enum class File { Own, Broadcast };
  // `broadcast_path` is how DOS names the broadcast file, e.g. "S:\EVRYBODY.MSG".
  MessageNotice(std::string user, std::string broadcast_path);

  // The file's record count as found now: the first is taken as seen; more than seen is new
  // and returns true; fewer (an erase) leaves at most that many new.
  bool update(File file, std::size_t records);
  // The first count of the file: `records`, of which the last `fresh` are new.
  void start(File file, std::size_t records, std::size_t fresh);
  // The user has read the file: nothing of it is new.
  void read(File file, std::size_t records);
  // Records that this station wrote itself are not news: taken as seen, the rest stays.
  void take_as_seen(File file, std::size_t records);
  void dismiss();

  bool active() const { return fresh(File::Own) + fresh(File::Broadcast) > 0; }
  std::size_t fresh(File file) const { return state(file).fresh; }
  // "2 new messages for ALICE: hot key, then F1", with the broadcasts and how to read them;
  // empty when nothing is new.
  std::string status() const;
  std::string title() const;

 private:
  struct Count {
    bool known = false;
    std::size_t seen = 0;
    std::size_t fresh = 0;
  };
  const Count& state(File f) const { return counts_[static_cast<std::size_t>(f)]; }
  Count& state(File f) { return counts_[static_cast<std::size_t>(f)]; }

  std::string user_;
  std::string broadcast_path_;
  std::array<Count, 2> counts_{};
};

// The title sequence (OSC 2) for `title`.
std::string terminal_title(const std::string& title);
// One bell, the title, and a desktop notification as OSC 9 and as OSC 777 "notify"; inside tmux
// (`in_tmux`) the notifications go through its passthrough so they reach the outer terminal.
std::string notice_alert(const std::string& title, const std::string& text, bool in_tmux);

}  // namespace quillbox::station
