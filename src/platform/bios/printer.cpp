// INT 17h: the parallel printer. A character is strobed out once the printer is not busy; a
// printer that stays busy (switched off) gives up after a bounded wait with the timeout bit.
#include <algorithm>

#include "platform/bios/data_area.h"
#include "platform/bios/services.h"

namespace quillbox::platform::bios {

namespace {

constexpr std::uint8_t kNotBusy = 0x80;
constexpr std::uint8_t kTimeoutBit = 0x01;
// The port reports acknowledge and error active low; the service reports them active high.
constexpr std::uint8_t kInvertedBits = 0x48;
constexpr std::uint8_t kControlIdle = 0x0C, kControlStrobe = 0x0D, kControlInitialise = 0x08;
constexpr int kPollsPerTimeoutUnit = 64;

struct Port {
  Machine& m;
  std::uint16_t base;
  std::uint16_t status_port() const { return static_cast<std::uint16_t>(base + 1); }
  std::uint16_t control_port() const { return static_cast<std::uint16_t>(base + 2); }
  std::uint8_t status() { return static_cast<std::uint8_t>((m.in(status_port()) & 0xF8) ^ kInvertedBits); }
};

void print_character(Port& p, std::uint8_t ch, int timeout_units) {
  p.m.out(p.base, ch);
  const int polls = std::max(1, timeout_units) * kPollsPerTimeoutUnit;
  bool ready = false;
  for (int i = 0; i < polls && !ready; ++i) ready = (p.m.in(p.status_port()) & kNotBusy) != 0;
  if (!ready) return;
  p.m.out(p.control_port(), kControlStrobe);
  p.m.out(p.control_port(), kControlIdle);
}

}  // namespace

void printer_service(Machine& m, Regs& r) {
  if (r.dx > 2) return;
  const auto index = static_cast<std::uint16_t>(r.dx);
  const std::uint16_t base = m.memory().read16(kDataSegment, static_cast<std::uint16_t>(kPrinterPorts + 2 * index));
  if (base == 0) return;  // no such printer
  Port p{m, base};
  switch (r.ah()) {
    case 0x00: {
      const int timeout = m.memory().read8(kDataSegment, static_cast<std::uint16_t>(kPrinterTimeouts + index));
      print_character(p, r.al(), timeout);
      const std::uint8_t status = p.status();
      r.set_ah((status & kNotBusy) ? status : static_cast<std::uint8_t>(status | kTimeoutBit));
      return;
    }
    case 0x01:
      m.out(p.control_port(), kControlInitialise);
      m.out(p.control_port(), kControlIdle);
      r.set_ah(p.status());
      return;
    case 0x02: r.set_ah(p.status()); return;
    default: return;
  }
}

}  // namespace quillbox::platform::bios
