// The host terminal the station runs in: raw input, its size, and putting everything back as it
// was when the station ends (also when it ends through an exception).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <termios.h>

namespace quillbox::station {

struct TerminalSize {
  int rows = 0, columns = 0;
};

class HostTerminal {
 public:
  HostTerminal(int in_fd, int out_fd);  // raw mode, alternate screen, kitty keyboard query
  ~HostTerminal();
  HostTerminal(const HostTerminal&) = delete;
  HostTerminal& operator=(const HostTerminal&) = delete;

  TerminalSize size() const;
  void write(const std::string& bytes) const;
  struct Input {
    std::string bytes;    // empty on time-out
    bool closed = false;  // the terminal went away
  };
  // Waits up to `timeout` for input.
  Input read(std::chrono::milliseconds timeout) const;
  // Asks for key releases (kitty keyboard protocol: disambiguate, event types, all keys as codes).
  void request_kitty_protocol();

 private:
  int in_, out_;
  std::optional<termios> saved_;
  bool kitty_requested_ = false;
};

}  // namespace quillbox::station
