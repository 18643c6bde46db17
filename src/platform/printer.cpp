/*
 * Writes the printer's buffered bytes to a host file and shows trouble with that file as a printer
 * state. tick() drives it: a buffer left alone for kIdleTicks is written out, while a pending
 * fault holds back output until retry() succeeds. Written bytes leave the buffer, so a retry
 * carries on where the failed write stopped.
 */
#include "platform/printer.h"

#include "platform/host_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillbox::platform {

namespace {
// Status register bits, as the BIOS reads them from port 379h (bit 7 set = not busy).
constexpr std::uint8_t kNotBusy = 0x80;
constexpr std::uint8_t kNotAcknowledge = 0x40;
constexpr std::uint8_t kPaperOut = 0x20;
constexpr std::uint8_t kSelected = 0x10;
constexpr std::uint8_t kNoError = 0x08;
}  // namespace

Printer::Printer(std::filesystem::path output) : path_(std::move(output)) {
  if (!path_.empty()) open_output();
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

void Printer::tick(std::uint64_t ticks) {
  now_ = ticks;
  if (fault_) {
    // Both fail() and retry() set last_try_, so a lasting fault costs one attempt per kRetryTicks.
    if (now_ - last_try_ >= kRetryTicks) retry();
  } else if (!buffer_.empty() && now_ - last_byte_ >= kIdleTicks) {
    write_out();
  }
}

void Printer::flush() {
  // With a fault pending fd_ may be negative after a failed open, and only retry() opens the file
  // again.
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
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes no bytes sets no errno; treating it as a full disk also ends the loop.
      const int error = n < 0 ? errno : ENOSPC;
      // If 4 of 10 bytes went out, the other 6 stay, so nothing is printed twice.
      buffer_.erase(0, done);
      fail(PrinterState::OutOfPaper, "write", std::strerror(error));
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return true;
}

void Printer::fail(PrinterState shown, const char* what, const std::string& why) {
  fault_ = shown;
  trouble_ = std::string("Printer: cannot ") + what + " " + path_.string() + ": " + why;
  last_try_ = now_;
}

void Printer::retry() {
  last_try_ = now_;
  // A step that fails here has called fail() again, so the fault stays.
  if (fd_ < 0 && !open_output()) return;
  if (!buffer_.empty() && !write_out()) return;
  fault_.reset();
  trouble_.clear();
}

}  // namespace quillbox::platform
