/*
 * Blocks the ending and window-size signals and hands them out through a descriptor, so they are
 * handled when the program asks.
 */
#include "station/host/host_signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace quillbox::station {

namespace {
sigset_t watched_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH}) sigaddset(&set, s);
  return set;
}
}  // namespace

// Only looks, leaving the signal pending. A signal must be blocked to show up here.
bool ending_signal_pending() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
    if (sigismember(&pending, s) == 1) return true;
  return false;
}

SignalWatch::SignalWatch() {
  const sigset_t set = watched_signals();
  // Blocked before the descriptor is made; an unblocked signal would take its usual action instead
  // of waiting to be read.
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
  fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

SignalWatch::~SignalWatch() {
  if (fd_ >= 0) close(fd_);
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

std::optional<int> SignalWatch::take() {
  signalfd_siginfo info{};
  ssize_t n;
  do {
    n = read(fd_, &info, sizeof info);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof info)) return std::nullopt;
  return static_cast<int>(info.ssi_signo);
}

}  // namespace quillbox::station
