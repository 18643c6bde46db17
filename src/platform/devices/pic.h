// The 8259 programmable interrupt controller: request, in-service and mask registers on ports
// 20h/21h. A handler that never sends its end-of-interrupt keeps every lower line blocked, as on a PC.
#pragma once

#include <cstdint>

#include <optional>

#include "pc/ports.h"
#include "platform/devices/port_bus.h"

namespace quillbox::platform {

constexpr std::uint16_t kPicCommandPort = pc::port::kPicCommand;
constexpr std::uint16_t kPicDataPort = pc::port::kPicData;
constexpr std::uint8_t kNonSpecificEoi = pc::port::kNonSpecificEoi;

class Pic {
 public:
  void raise(int irq) { irr_ |= bit(irq); }
  void lower(int irq) { irr_ &= static_cast<std::uint8_t>(~bit(irq)); }

  // The highest-priority request that is unmasked and not blocked by a line in service.
  std::optional<int> deliverable() const {
    if (!has_unmasked_request()) return std::nullopt;
    return first_deliverable();
  }
  // The quick answer asked at every interrupt point: is any unmasked line requesting at all?
  bool has_unmasked_request() const { return (irr_ & static_cast<std::uint8_t>(~imr_)) != 0; }
  // Moves that request to in-service and returns its vector number.
  std::uint8_t acknowledge(int irq);

  std::uint8_t read(std::uint16_t port);
  void write(std::uint16_t port, std::uint8_t value);
  // Installs the command and data ports on the bus.
  void attach_ports(PortBus& bus);

  std::uint8_t mask() const { return imr_; }
  std::uint8_t requests() const { return irr_; }
  std::uint8_t in_service() const { return isr_; }
  std::uint8_t vector_base() const { return base_; }

 private:
  static std::uint8_t bit(int irq) { return static_cast<std::uint8_t>(1u << irq); }
  std::optional<int> first_deliverable() const;
  void end_of_interrupt();

  std::uint8_t irr_ = 0, isr_ = 0, imr_ = 0xFF;
  std::uint8_t base_ = 0x08;
  bool read_isr_ = false;
  int init_step_ = 0;  // >0 while an ICW sequence is being written
};

}  // namespace quillbox::platform
