// The mouse driver: INT 33h reset, event-handler exchange and the save and restore of the
// driver's whole state. No pointing device is attached to the virtual PC, so the driver never
// calls the handler; what matters is that programs can park and restore it.
#pragma once

#include <cstdint>

#include "platform/machine.h"
#include "pc/interrupts.h"

namespace quillbox::platform {

constexpr std::uint8_t kMouseVector = pc::interrupt::kMouse;
constexpr std::uint16_t kMouseDriverSegment = 0xC900;
constexpr FarPtr kMouseEntry{kMouseDriverSegment, 0x0000};
constexpr std::uint16_t kMouseStateSize = 600;
constexpr std::uint16_t kMouseButtons = 2;

class MouseDriver {
 public:
  // Installs the driver and points INT 33h at it.
  explicit MouseDriver(Machine& m);
  MouseDriver(const MouseDriver&) = delete;
  MouseDriver& operator=(const MouseDriver&) = delete;

 private:
  // The driver's state, kept in this form in the 600-byte buffer of functions 16h and 17h.
  struct State {
    FarPtr handler;
    std::uint16_t event_mask = 0;
    std::uint16_t x = 320, y = 100;  // pointer at the centre of the virtual 640 x 200 screen
    std::int16_t pointer_shown = -1;  // the pointer shows at 0 and above; reset hides it
  };

  void service(Regs& r);
  void reset(Regs& r);
  void exchange_handler(Regs& r);
  void save_state(const Regs& r) const;
  void restore_state(const Regs& r);

  Machine& m_;
  State state_;
};

}  // namespace quillbox::platform
