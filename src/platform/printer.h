// The first parallel printer on ports 378h-37Ah. A byte is printed on the falling edge of the
// strobe line while the printer is ready; its output goes to a host file and is kept for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace quillbox::platform {

constexpr std::uint16_t kPrinterDataPort = 0x378;
constexpr std::uint16_t kPrinterStatusPort = 0x379;
constexpr std::uint16_t kPrinterControlPort = 0x37A;

enum class PrinterState { Ready, Offline, OutOfPaper };

class Printer {
 public:
  explicit Printer(std::filesystem::path output = {}) : path_(std::move(output)) {}

  void set_state(PrinterState s) { state_ = s; }
  PrinterState state() const { return state_; }

  std::uint8_t read(std::uint16_t port) const;
  void write(std::uint16_t port, std::uint8_t value);

  const std::string& printed() const { return printed_; }
  std::string take_printed();

 private:
  void emit(std::uint8_t byte);

  std::filesystem::path path_;
  PrinterState state_ = PrinterState::Ready;
  std::uint8_t data_ = 0, control_ = 0x0C;
  std::string printed_;
};

}  // namespace quillbox::platform
