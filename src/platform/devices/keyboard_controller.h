// The keyboard controller: set-1 scan codes from the keyboard queue into port 60h, one at a
// time, each announced on IRQ 1. The next byte is loaded only after the previous one was read.
#pragma once

#include <cstdint>
#include <deque>
#include <span>

#include "pc/ports.h"
#include "platform/devices/port_bus.h"

namespace quillbox::platform {

constexpr std::uint16_t kKeyboardDataPort = pc::port::kKeyboardData;
constexpr std::uint16_t kKeyboardStatusPort = pc::port::kKeyboardStatus;
constexpr int kKeyboardIrq = 1;

class KeyboardController {
 public:
  void push(std::span<const std::uint8_t> scan_codes) { queue_.insert(queue_.end(), scan_codes.begin(), scan_codes.end()); }
  void push(std::uint8_t scan_code) { queue_.push_back(scan_code); }

  bool can_load() const { return !full_ && !queue_.empty(); }
  // Loads the next byte into the output buffer when it is free; true when an IRQ 1 is due.
  bool load_next() {
    if (!can_load()) return false;
    output_ = queue_.front();
    queue_.pop_front();
    full_ = true;
    return true;
  }
  std::uint8_t read_data() {
    full_ = false;
    return output_;
  }
  std::uint8_t status() const { return full_ ? 0x01 : 0x00; }
  // Installs the data and status ports on the bus; what is written to them goes nowhere.
  void attach_ports(PortBus& bus) {
    bus.attach(kKeyboardDataPort, [this] { return read_data(); }, [](std::uint8_t) {});
    bus.attach(kKeyboardStatusPort, [this] { return status(); }, [](std::uint8_t) {});
  }
  bool idle() const { return !full_ && queue_.empty(); }
  std::size_t queued() const { return queue_.size() + (full_ ? 1 : 0); }

 private:
  std::deque<std::uint8_t> queue_;
  std::uint8_t output_ = 0;
  bool full_ = false;
};

}  // namespace quillbox::platform
