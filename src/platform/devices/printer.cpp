#include "platform/devices/printer.h"

#include "platform/host/host_file.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/cp437.h"

namespace quillbox::platform {

namespace {
// Status register bits, as the BIOS reads them from port 379h (bit 7 set = not busy).
constexpr std::uint8_t kNotBusy = 0x80;
constexpr std::uint8_t kNotAcknowledge = 0x40;
constexpr std::uint8_t kPaperOut = 0x20;
constexpr std::uint8_t kSelected = 0x10;
constexpr std::uint8_t kNoError = 0x08;
}  // namespace

// Code page 437 as UTF-8, CR dropped (DOS ends lines with CR LF), line feeds, form feeds and tabs
// kept, other control codes (printer escapes) left out. Byte by byte, so a printout may be cut
// anywhere.
std::string printout_as_text(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n' || byte == '\f' || byte == '\t' || (byte >= 0x20 && byte < 0x7F)) {
      text += c;
    } else if (byte >= 0x80) {
      text += cp437_to_utf8(std::string_view(&c, 1));
    }
  }
  return text;
}

Printer::Printer(std::filesystem::path output, std::string command, bool as_text)
    : path_(std::move(output)), command_(std::move(command)), as_text_(as_text) {
  if (command_.empty() && !path_.empty()) open_output();
}

void Printer::attach_ports(PortBus& bus) {
  for (std::uint16_t p = kPrinterDataPort; p <= kPrinterControlPort; ++p)
    bus.attach(p, [this, p] { return read(p); }, [this, p](std::uint8_t v) { write(p, v); });
}

Printer::~Printer() {
  flush();
  if (fd_ >= 0) ::close(fd_);
}

std::uint8_t Printer::status() const {
  switch (state()) {
    case PrinterState::Ready: return kNotBusy | kNotAcknowledge | kSelected | kNoError;
    case PrinterState::Offline: return kNotAcknowledge;  // busy, not selected, error
    case PrinterState::OutOfPaper: return kNotBusy | kNotAcknowledge | kPaperOut | kSelected;  // and error
  }
  return 0;
}

// Printed for a reader (a text file or a command): the printout as UTF-8 text, a command's run
// taking the whole printout at once unless it grows beyond reason.
void Printer::emit_as_text(std::uint8_t byte) {
  if (fd_ < 0 && command_.empty()) return;  // no paper to print on
  const char c = static_cast<char>(byte);
  buffer_ += printout_as_text(std::string_view(&c, 1));
  last_byte_ = now_;
  if (buffer_.size() >= (command_.empty() ? kBufferBytes : kMostPrintoutBytes)) write_out();
}

void Printer::tick(std::uint64_t ticks) {
  now_ = ticks;
  if (!running_.empty()) reap_commands();
  if (fault_) {
    if (now_ - last_try_ >= kRetryTicks) retry();
  } else if (!buffer_.empty() && now_ - last_byte_ >= kIdleTicks) {
    write_out();
  }
}

void Printer::flush() {
  if (!fault_ && !buffer_.empty()) write_out();
}

bool Printer::open_output() {
  std::string refusal;
  fd_ = open_host_regular_file(path_, O_WRONLY | O_CREAT | O_APPEND, refusal, 0666, AlsoTaken::CharacterDevice);
  if (fd_ < 0) fail(PrinterState::Offline, "open", refusal);
  return fd_ >= 0;
}

// The buffer to the file; what a failing write leaves stays for the next try.
bool Printer::write_out() {
  if (!command_.empty()) return hand_to_command();
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      buffer_.erase(0, done);
      fail(PrinterState::OutOfPaper, "write", std::strerror(error));
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  ++printouts_;
  return true;
}

// One run of the command per printout, through a socket so that a run that ends early is no
// signal here; its output would land on the station's screen, so it goes nowhere.
bool Printer::hand_to_command() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    fail(PrinterState::Offline, "run", std::strerror(errno));
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"/bin/sh", "-c", command_.c_str(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (spawned != 0) {
    ::close(ends[0]);
    fail(PrinterState::Offline, "run", std::strerror(spawned));
    return false;
  }
  ::shutdown(ends[0], SHUT_RD);
  for (std::size_t done = 0; done < buffer_.size();) {
    const ssize_t n = ::send(ends[0], buffer_.data() + done, buffer_.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the command stopped reading: its status says how it went
    done += static_cast<std::size_t>(n);
  }
  ::close(ends[0]);
  running_.push_back(pid);
  buffer_.clear();
  ++printouts_;
  return true;
}

// A run that ended with a failure is said in trouble(); the printer stays on line.
void Printer::reap_commands() {
  std::erase_if(running_, [this](int pid) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) return false;
    const bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    trouble_ = failed ? "Printer: '" + command_ + "' ended with status " +
                            std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status))
                      : std::string();
    return true;
  });
}

void Printer::fail(PrinterState shown, const char* what, const std::string& why) {
  fault_ = shown;
  trouble_ = std::string("Printer: cannot ") + what + " " + (command_.empty() ? path_.string() : command_) + ": " + why;
  last_try_ = now_;
}

void Printer::retry() {
  last_try_ = now_;
  if (command_.empty() && fd_ < 0 && !open_output()) return;
  if (!buffer_.empty() && !write_out()) return;
  fault_.reset();
  trouble_.clear();
}

}  // namespace quillbox::platform
