#include "platform/devices/pic.h"

namespace quillbox::platform {

std::optional<int> Pic::first_deliverable() const {
  const std::uint8_t pending = irr_ & static_cast<std::uint8_t>(~imr_);
  for (int irq = 0; irq < 8; ++irq) {
    if (isr_ & bit(irq)) return std::nullopt;  // this and every lower-priority line wait
    if (pending & bit(irq)) return irq;
  }
  return std::nullopt;
}

std::uint8_t Pic::acknowledge(int irq) {
  irr_ &= static_cast<std::uint8_t>(~bit(irq));
  isr_ |= bit(irq);
  return static_cast<std::uint8_t>(base_ + irq);
}

void Pic::end_of_interrupt() {
  for (int irq = 0; irq < 8; ++irq) {
    if (isr_ & bit(irq)) {
      isr_ &= static_cast<std::uint8_t>(~bit(irq));
      return;
    }
  }
}

void Pic::attach_ports(PortBus& bus) {
  for (std::uint16_t p : {kPicCommandPort, kPicDataPort})
    bus.attach(p, [this, p] { return read(p); }, [this, p](std::uint8_t v) { write(p, v); });
}

std::uint8_t Pic::read(std::uint16_t port) {
  if (port == kPicDataPort) return imr_;
  return read_isr_ ? isr_ : irr_;
}

void Pic::write(std::uint16_t port, std::uint8_t value) {
  if (port == kPicCommandPort) {
    if (value & 0x10) {  // ICW1: start of an initialisation sequence
      init_step_ = 1;
      imr_ = 0;
      isr_ = 0;
      return;
    }
    if ((value & 0x18) == 0x08) {  // OCW3: choose which register a read of port 20h returns
      if (value & 0x02) read_isr_ = (value & 0x01) != 0;
      return;
    }
    if ((value & 0xE0) == kNonSpecificEoi) end_of_interrupt();
    if ((value & 0xE0) == 0x60) isr_ &= static_cast<std::uint8_t>(~bit(value & 7));  // specific EOI
    return;
  }
  if (init_step_ == 1) {
    base_ = value & 0xF8;
    init_step_ = 2;
  } else if (init_step_ == 2) {
    init_step_ = 3;  // ICW3 (cascade) is meaningless on a single controller
  } else if (init_step_ == 3) {
    init_step_ = 0;
  } else {
    imr_ = value;
  }
}

}  // namespace quillbox::platform
