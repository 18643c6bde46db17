// A private X server for a test: Xvfb chooses a display number nobody holds (it takes the lock
// itself, so two tests starting servers at once never share one) and writes that number to a
// pipe once it accepts connections, so nothing polls and no client reaches someone else's server.
// It never resets: a server resets when its last client leaves, and a client connecting during
// that (SDL opens the display twice at its start) is turned away.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillbox::test {

class PrivateXDisplay {
 public:
  // A failure bound for a loaded machine, not the time Xvfb is expected to take.
  static constexpr std::chrono::seconds kStartLimit{60};

  // Starts Xvfb with one screen of `geometry` ("1280x800x24"), its output into `log`; throws with
  // that output when no display is ready within kStartLimit. With `frame_buffer_dir`, Xvfb keeps
  // the screen there as the XWD file Xvfb_screen0, always up to date.
  PrivateXDisplay(const std::string& geometry, const std::filesystem::path& log, const std::filesystem::path& frame_buffer_dir = {})
      : log_(log) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for Xvfb");
    const std::string ready_fd = std::to_string(ready[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", ready_fd, "-screen", "0", geometry, "-nolisten", "tcp", "-noreset"};
    if (!frame_buffer_dir.empty()) args.insert(args.end(), {"-fbdir", frame_buffer_dir.string()});
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = fork();
    if (pid_ < 0) {
      for (const int fd : {ready[0], ready[1], log_fd}) ::close(fd);
      throw std::runtime_error("cannot start Xvfb");
    }
    if (pid_ == 0) {
      if (log_fd >= 0) {
        dup2(log_fd, STDOUT_FILENO);
        dup2(log_fd, STDERR_FILENO);
      }
      fcntl(ready[1], F_SETFD, 0);  // the one descriptor Xvfb keeps
      execvp(argv[0], argv.data());
      _exit(127);
    }
    if (log_fd >= 0) ::close(log_fd);
    ::close(ready[1]);  // only Xvfb holds the write end: its exit ends the read
    name_ = read_display_number(ready[0]);
    ::close(ready[0]);
    if (name_.empty()) {
      end();
      throw std::runtime_error("Xvfb gave no display within " + std::to_string(kStartLimit.count()) + " s; its output:\n" +
                               log_text());
    }
  }
  ~PrivateXDisplay() { end(); }
  PrivateXDisplay(const PrivateXDisplay&) = delete;
  PrivateXDisplay& operator=(const PrivateXDisplay&) = delete;

  // ":N", for DISPLAY.
  const std::string& name() const { return name_; }
  // Xvfb has not ended (it was reaped otherwise, and is never signalled again).
  bool running() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) != 0) pid_ = -1;
    return pid_ > 0;
  }
  std::string log_text() const {
    std::ifstream in(log_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  // The number Xvfb writes, line-ended, when it is ready; empty when it ends or the limit passes.
  static std::string read_display_number(int fd) {
    const auto end = std::chrono::steady_clock::now() + kStartLimit;
    std::string text;
    while (text.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p{fd, POLLIN, 0};
      const int r = poll(&p, 1, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return "";
      char buffer[16];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return "";  // Xvfb ended without a display
      text.append(buffer, static_cast<std::size_t>(n));
    }
    text.resize(text.find('\n'));
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return "";
    return ":" + text;
  }

  void end() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::filesystem::path log_;
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace quillbox::test
