// The first parallel printer on ports 378h-37Ah. A byte is printed on the falling edge of the
// strobe line while the printer is ready.
//
// Its paper is a host file (a regular file or a character device, never waited on: a FIFO or a
// directory is refused), opened (for appending) when the printer is built and kept open. The
// bytes go through a buffer of a bounded size, which goes out to the file when it is full, when
// no byte has come for a few timer ticks (the printout has ended), on flush() and when the
// printer goes away; nothing else printed is kept. A host file that cannot be opened puts the
// printer off line (busy, not selected, error), as a printer that is switched off; one that
// cannot be written (a full disk) runs it out of paper (paper end, error). Either shows in the
// status the byte's strobe leaves, so the BIOS reports it for the very byte that filled the
// buffer; an idle printer's failed write shows at the next byte. The printer says why in
// trouble() and tries again once a second of machine time until the file takes the bytes; the
// bytes of a failed write stay in the buffer for that. Without a host file the bytes go nowhere.
//
// The paper may also be a shell command: each printout (what came before the printer fell idle)
// goes to a run of it on its standard input, as UTF-8 text with LF line ends, as a Linux printer
// spooler takes it. The same text can go to the host file instead of the raw bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/ports.h"
#include "platform/devices/port_bus.h"

namespace quillbox::platform {

constexpr std::uint16_t kPrinterDataPort = pc::port::kLpt1Data;
constexpr std::uint16_t kPrinterStatusPort = pc::port::kLpt1Status;
constexpr std::uint16_t kPrinterControlPort = pc::port::kLpt1Control;

enum class PrinterState { Ready, Offline, OutOfPaper };

// A printout's bytes as the text a command or a text file gets.
std::string printout_as_text(std::string_view bytes);

class Printer {
 public:
  static constexpr std::size_t kBufferBytes = 16 * 1024;
  static constexpr std::uint64_t kIdleTicks = 5;    // about a quarter of a second
  static constexpr std::uint64_t kRetryTicks = 18;  // about a second

  static constexpr std::size_t kMostPrintoutBytes = 1024 * 1024;  // a command's printout, before it goes out anyway

  explicit Printer(std::filesystem::path output = {}, std::string command = {}, bool as_text = false);
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // The printer's own switch: on line, off line, paper out.
  void set_state(PrinterState s) { switch_ = s; }
  // What the printer shows: a host file's trouble, else the switch.
  PrinterState state() const { return fault_.value_or(switch_); }

  // Inline: printing a character through the BIOS reads and writes these ports five times.
  std::uint8_t read(std::uint16_t port) const {
    if (port == kPrinterDataPort) return data_;
    if (port == kPrinterControlPort) return control_;
    return status();
  }
  void write(std::uint16_t port, std::uint8_t value) {
    ++port_writes_;
    if (port == kPrinterDataPort) {
      data_ = value;
    } else if (port == kPrinterControlPort) {
      const bool falling_strobe = (control_ & kStrobeLine) && !(value & kStrobeLine);
      control_ = value;
      if (falling_strobe && state() == PrinterState::Ready) emit(data_);
    }
  }

  // Installs the data, status and control ports on the bus.
  void attach_ports(PortBus& bus);
  // How many times a port of the printer was written: work the program did.
  std::uint64_t port_writes() const { return port_writes_; }

  // A timer tick of the machine: an idle printer's buffer goes out, a failed file is tried again.
  void tick(std::uint64_t ticks);
  // Writes out what the buffer holds (before anyone reads the file, and at the end).
  void flush();
  // Why the host file takes no bytes ("Printer: cannot write out.prn: No space left on
  // device"), or empty while it does.
  const std::string& trouble() const { return trouble_; }
  const std::filesystem::path& output() const { return path_; }
  // How many times the printed bytes went out to the file or the command.
  std::uint64_t printouts() const { return printouts_; }

 private:
  static constexpr std::uint8_t kStrobeLine = 0x01;  // control register bit 0
  std::uint8_t status() const;
  void emit(std::uint8_t byte) {
    if (as_text_ || !command_.empty()) return emit_as_text(byte);
    if (fd_ < 0) return;  // no paper to print on
    buffer_.push_back(static_cast<char>(byte));
    last_byte_ = now_;
    if (buffer_.size() >= kBufferBytes) write_out();
  }
  void emit_as_text(std::uint8_t byte);
  bool open_output();
  bool write_out();
  void fail(PrinterState shown, const char* what, const std::string& why);
  void retry();
  bool hand_to_command();
  void reap_commands();

  std::filesystem::path path_;
  std::string command_;
  bool as_text_ = false;
  std::vector<int> running_;  // the command's runs not yet ended
  std::uint64_t printouts_ = 0;
  std::uint64_t port_writes_ = 0;
  int fd_ = -1;
  std::string buffer_;
  PrinterState switch_ = PrinterState::Ready;
  std::optional<PrinterState> fault_;
  std::string trouble_;
  std::uint64_t now_ = 0, last_byte_ = 0, last_try_ = 0;
  std::uint8_t data_ = 0, control_ = 0x0C;
};

}  // namespace quillbox::platform
