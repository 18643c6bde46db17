// The host terminal the station runs in: raw input, its size, and putting everything back as it
// was when the station ends (also when it ends through an exception): termios, the alternate
// screen, the cursor, the kitty keyboard protocol, and xterm's meta and modifyOtherKeys modes.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>

#include <termios.h>

namespace quillbox::station {

struct TerminalSize {
  int rows = 0, columns = 0;
};

// Whether the terminal TERM names takes xterm's meta and modifyOtherKeys modes: xterm and the
// terminals that present themselves as it, and tmux and screen, but not kitty (TERM xterm-kitty,
// or KITTY_WINDOW_ID set), which has its own keyboard protocol and logs them as errors.
bool takes_xterm_key_modes(const char* term, const char* kitty_window);

class HostTerminal {
 public:
  // Raw mode, alternate screen, kitty keyboard query; Alt as an ESC prefix (xterm mode 1036,
  // where xterm's default sends eight-bit meta, which arrives as "ñ" for Alt+Q) and
  // modifyOtherKeys level 1, so Ctrl and Alt chords are reported.
  HostTerminal(int in_fd, int out_fd);
  ~HostTerminal();
  HostTerminal(const HostTerminal&) = delete;
  HostTerminal& operator=(const HostTerminal&) = delete;

  TerminalSize size() const;
  void write(const std::string& bytes) const;
  struct Input {
    std::string bytes;    // empty on time-out
    bool closed = false;  // the terminal went away
    bool woken = false;   // a wake descriptor became readable
  };
  // Waits up to `timeout` (a negative one: without limit) for input, or for one of `wake_fds`
  // (those not -1) to become readable.
  Input read(std::chrono::milliseconds timeout, std::span<const int> wake_fds = {}) const;
  // Asks for key releases (kitty keyboard protocol: disambiguate, event types, all keys as codes).
  void request_kitty_protocol();

 private:
  int in_, out_;
  std::optional<termios> saved_;
  bool xterm_modes_ = false;
  bool kitty_requested_ = false;
};

}  // namespace quillbox::station
