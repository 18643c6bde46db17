// The signals that end a station (SIGTERM, SIGHUP, SIGINT, SIGQUIT), and SIGWINCH, the
// terminal's new size, as readable events: they are blocked while the watch lives and read from
// a signalfd in the station's poll loop, so no work happens in a handler, the station leaves as
// the leave key does, terminal restored, and redraws at once for a new size.
#pragma once

#include <signal.h>

#include <optional>

namespace quillbox::station {

class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();  // the signal mask as it was; a signal still pending then acts as usual
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  int fd() const { return fd_; }
  // The signal that arrived, if one did (does not wait).
  std::optional<int> take();

 private:
  sigset_t previous_{};
  int fd_ = -1;
};

// Whether an ending signal waits, blocked (while a SignalWatch lives): a headless run checks it
// between steps and stops, so that what it made is removed before the signal, let through as
// the watch goes, ends the process.
bool ending_signal_pending();
constexpr bool ends_the_station(int signal_number) { return signal_number != SIGWINCH; }

// The exit status of a process ended by a signal, as a shell reports it.
constexpr int exit_status_for_signal(int signal_number) { return 128 + signal_number; }

}  // namespace quillbox::station
