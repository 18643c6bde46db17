// The station binary in a pseudo-terminal, ended by a signal: the terminal's settings are as they
// were before it started, and every mode it switched on was switched off again after it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "station/prompt/e2e_tmux.h"

namespace quillbox::station::e2e {
namespace {

class PtyStation {
 public:
  explicit PtyStation(const std::vector<std::string>& args) {
    winsize size{static_cast<unsigned short>(26), static_cast<unsigned short>(80), 0, 0};
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("no pseudo-terminal");
    tcgetattr(slave_, &before);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) dup2(slave_, fd);
      close(master_);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~PtyStation() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(slave_);
  }
  PtyStation(const PtyStation&) = delete;
  PtyStation& operator=(const PtyStation&) = delete;

  // Reads what the station writes until `wanted` is in it; false after the limit.
  bool read_until(const std::string& wanted, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (output.find(wanted) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end || !read_some(100)) return false;
    }
    return true;
  }
  void type(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }
  // Sends the signal and waits for the process to end, reading the rest of its output.
  int end_with(int signal_number) {
    kill(pid_, signal_number);
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) return -1;
      read_some(20);
    }
    ended_ = true;
    while (read_some(0)) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
  termios now() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }

  termios before{};
  std::string output;

 private:
  bool read_some(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return timeout_ms > 0;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    output.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
};

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

TEST(StationSignals, EachEndingSignalLeavesTheTerminalAsItWas) {
  // What the station switches on, and what switches it off again.
  const std::pair<std::string, std::string> modes[] = {
      {"\x1b[?1049h", "\x1b[?1049l"},  // alternate screen
      {"\x1b[?25l", "\x1b[?25h"},      // cursor hidden while drawing
      {"\x1b[>11u", "\x1b[<u"},        // kitty keyboard protocol
      {"\x1b[?1036h", "\x1b[?1036r"},  // xterm: meta sends ESC
      {"\x1b[>4;1m", "\x1b[>4m"},      // xterm: modifyOtherKeys
  };
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    ScratchDirectory scratch;
    fs::create_directories(scratch.path / "shared");
    // An xterm, which takes every mode the station sets.
    PtyStation station({"/usr/bin/env", "-u", "KITTY_WINDOW_ID", "TERM=xterm", QUILLBOX_BINARY, "station", "--home",
                        (scratch.path / "home").string(), "--user", "alice", "--shared", (scratch.path / "shared").string()});
    ASSERT_TRUE(station.read_until("\x1b[?u")) << "no keyboard protocol query";
    station.type("\x1b[?0u");  // a terminal that speaks the kitty protocol
    ASSERT_TRUE(station.read_until("Activate by")) << signal_number;
    ASSERT_TRUE(station.read_until("\x1b[>11u")) << signal_number;
    EXPECT_FALSE(same_settings(station.now(), station.before)) << signal_number << ": the station is not in raw mode";

    EXPECT_EQ(station.end_with(signal_number), 128 + signal_number) << signal_number;
    EXPECT_TRUE(same_settings(station.now(), station.before)) << signal_number;
    for (const auto& [on, off] : modes) {
      const auto last_on = station.output.rfind(on);
      ASSERT_NE(last_on, std::string::npos) << signal_number << ": never switched on";
      EXPECT_NE(station.output.find(off, last_on), std::string::npos) << signal_number << ": left on";
    }
  }
}

}  // namespace
}  // namespace quillbox::station::e2e
