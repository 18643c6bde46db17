#include "platform/printer.h"

#include <fstream>

#include "platform/fault.h"

namespace quillbox::platform {

namespace {
// Status register bits, as the BIOS reads them from port 379h (bit 7 set = not busy).
constexpr std::uint8_t kNotBusy = 0x80;
constexpr std::uint8_t kNotAcknowledge = 0x40;
constexpr std::uint8_t kPaperOut = 0x20;
constexpr std::uint8_t kSelected = 0x10;
constexpr std::uint8_t kNoError = 0x08;
constexpr std::uint8_t kStrobe = 0x01;
}  // namespace

std::uint8_t Printer::read(std::uint16_t port) const {
  if (port == kPrinterDataPort) return data_;
  if (port == kPrinterControlPort) return control_;
  switch (state_) {
    case PrinterState::Ready: return kNotBusy | kNotAcknowledge | kSelected | kNoError;
    case PrinterState::Offline: return kNotAcknowledge;  // not selected, error
    case PrinterState::OutOfPaper: return kNotBusy | kNotAcknowledge | kPaperOut | kSelected;
  }
  return 0;
}

void Printer::write(std::uint16_t port, std::uint8_t value) {
  if (port == kPrinterDataPort) {
    data_ = value;
  } else if (port == kPrinterControlPort) {
    const bool falling_strobe = (control_ & kStrobe) && !(value & kStrobe);
    control_ = value;
    if (falling_strobe && state_ == PrinterState::Ready) emit(data_);
  }
}

void Printer::emit(std::uint8_t byte) {
  printed_.push_back(static_cast<char>(byte));
  if (path_.empty()) return;
  std::ofstream out(path_, std::ios::binary | std::ios::app);
  if (!out) machine_fault("printer output file " + path_.string() + " cannot be written");
  out.put(static_cast<char>(byte));
}

std::string Printer::take_printed() {
  std::string out;
  out.swap(printed_);
  return out;
}

}  // namespace quillbox::platform
