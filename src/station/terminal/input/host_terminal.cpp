#include "station/terminal/input/host_terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace quillbox::station {

namespace {
// xterm: save mode 1036 (metaSendsEscape) and set it; put back what was saved.
constexpr const char* kMetaSendsEscapeOn = "\x1b[?1036s\x1b[?1036h";
constexpr const char* kMetaSendsEscapeOff = "\x1b[?1036r";
// modifyOtherKeys level 1; the reset form returns it to the terminal's configured value.
constexpr const char* kModifyOtherKeysOn = "\x1b[>4;1m";
constexpr const char* kModifyOtherKeysOff = "\x1b[>4m";
}  // namespace

bool takes_xterm_key_modes(const char* term, const char* kitty_window) {
  const std::string_view name = term != nullptr ? term : "";
  if (kitty_window != nullptr || name == "xterm-kitty") return false;
  return name.starts_with("xterm") || name.starts_with("screen") || name.starts_with("tmux");
}

HostTerminal::HostTerminal(int in_fd, int out_fd)
    : in_(in_fd), out_(out_fd), xterm_modes_(takes_xterm_key_modes(std::getenv("TERM"), std::getenv("KITTY_WINDOW_ID"))) {
  termios t{};
  if (tcgetattr(in_, &t) == 0) {
    saved_ = t;
    cfmakeraw(&t);
    t.c_oflag |= OPOST;  // keep "\n" handling for messages printed after the station ends
    tcsetattr(in_, TCSANOW, &t);
  }
  // Alternate screen; meta as ESC and modifyOtherKeys, their old settings saved; and ask whether
  // the terminal speaks the kitty keyboard protocol.
  write(std::string("\x1b[?1049h\x1b[2J") + (xterm_modes_ ? std::string(kMetaSendsEscapeOn) + kModifyOtherKeysOn : "") +
        "\x1b[?u");
}

HostTerminal::~HostTerminal() {
  std::string restore;
  if (kitty_requested_) restore += "\x1b[<u";
  if (xterm_modes_) restore += std::string(kModifyOtherKeysOff) + kMetaSendsEscapeOff;
  restore += "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l";
  write(restore);
  if (saved_) tcsetattr(in_, TCSANOW, &*saved_);
}

void HostTerminal::request_kitty_protocol() {
  write("\x1b[>11u");
  kitty_requested_ = true;
}

TerminalSize HostTerminal::size() const {
  winsize ws{};
  if (ioctl(out_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0) return {25, 80};
  return {ws.ws_row, ws.ws_col};
}

void HostTerminal::write(const std::string& bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(out_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal is gone; the station notices on its next read
    }
    done += static_cast<std::size_t>(n);
  }
}

HostTerminal::Input HostTerminal::read(std::chrono::milliseconds timeout, std::span<const int> wake_fds) const {
  std::vector<pollfd> p = {{in_, POLLIN, 0}};
  for (const int fd : wake_fds)
    if (fd >= 0) p.push_back({fd, POLLIN, 0});
  const int limit = timeout.count() < 0 ? -1 : static_cast<int>(std::min<long long>(timeout.count(), INT_MAX));
  const int ready = ::poll(p.data(), p.size(), limit);
  if (ready <= 0) return {};
  if (std::any_of(p.begin() + 1, p.end(), [](const pollfd& w) { return (w.revents & POLLIN) != 0; })) {
    return {{}, false, true};
  }
  char buf[256];
  const ssize_t n = ::read(in_, buf, sizeof buf);
  if (n < 0 && errno == EINTR) return {};
  if (n <= 0) return {{}, true};
  return {std::string(buf, static_cast<std::size_t>(n)), false};
}

}  // namespace quillbox::station
