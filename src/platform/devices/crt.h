// The CRT controller's ports: its index and data registers, the mode-control register and the
// status port (3DAh colour, 3BAh monochrome). The status port's bit 0 follows a virtual
// horizontal retrace that advances with every read of the port. A store into colour text memory
// made outside a retrace is counted as snow: a writer that waits for each retrace makes none.
#pragma once

#include <algorithm>
#include <cstdint>

#include "pc/ports.h"
#include "platform/memory.h"
#include "platform/devices/port_bus.h"

namespace quillbox::platform {

constexpr std::uint16_t kColourStatusPort = pc::port::kColourCrtBase + pc::port::kCrtStatusFromBase;
constexpr std::uint16_t kMonoStatusPort = pc::port::kMonoCrtBase + pc::port::kCrtStatusFromBase;

class Crt : public ColourTextObserver {
 public:
  // Installs the controller's ports from `crtc_base` on (3D4h colour, 3B4h monochrome) on the bus.
  void attach_ports(PortBus& bus, std::uint16_t crtc_base) {
    status_port_ = static_cast<std::uint16_t>(crtc_base + pc::port::kCrtStatusFromBase);
    bus.attach(crtc_base, [this] { return index_; }, [this](std::uint8_t v) { index_ = v & kIndexMask; });
    bus.attach(static_cast<std::uint16_t>(crtc_base + 1), [this] { return registers_[index_]; },
               [this](std::uint8_t v) { registers_[index_] = v; });
    // The mode-control register; the BIOS writes it on a mode set.
    const auto mode_control = static_cast<std::uint16_t>(crtc_base + pc::port::kCrtModeControlFromBase);
    bus.attach(mode_control, [] { return std::uint8_t{0}; }, [](std::uint8_t) {});
    bus.attach(status_port_, [this] { return read_status(); }, [](std::uint8_t) {});
  }
  // The status port attach_ports installed.
  std::uint16_t status_port() const { return status_port_; }

  // Reads of the status port walk through a scan line: display for six reads, retrace for two.
  std::uint8_t read_status() {
    phase_ = (phase_ + 1) % kReadsPerLine;
    const bool in_retrace = phase_ >= kReadsPerLine - kRetraceReads;
    // A retrace lasts long enough for one character and attribute, stored as a word or two bytes.
    retrace_budget_ = in_retrace ? 2 : 0;
    return static_cast<std::uint8_t>(in_retrace ? 0x09 : 0x00);
  }
  void on_colour_text_store(std::uint32_t bytes) override {
    if (retrace_budget_ >= bytes) {
      retrace_budget_ -= bytes;
    } else {
      retrace_budget_ = 0;
      ++snow_;
    }
  }
  // The stores the retrace still has room for go clean; every later byte is snow of its own.
  void on_colour_text_byte_stores(std::uint32_t count) override {
    const std::uint32_t clean = std::min(retrace_budget_, count);
    retrace_budget_ -= clean;
    snow_ += count - clean;
  }
  std::uint64_t snow() const { return snow_; }
  void reset_snow() { snow_ = 0; }

 private:
  static constexpr std::uint8_t kIndexMask = 31;
  static constexpr unsigned kReadsPerLine = 8;
  static constexpr unsigned kRetraceReads = 2;
  unsigned phase_ = 0;
  std::uint32_t retrace_budget_ = 0;
  std::uint64_t snow_ = 0;
  std::uint16_t status_port_ = kColourStatusPort;
  std::uint8_t index_ = 0;
  std::uint8_t registers_[kIndexMask + 1] = {};
};

}  // namespace quillbox::platform
