/*
 * Provides the mouse services as native code behind an interrupt vector. The constructor installs
 * the code and sets the vector; from then on each call reaches service, which picks the function
 * by AX. Reset and exchange answer in registers, while save and restore move the driver's state to
 * and from the caller's buffer at ES:DX.
 */
#include "platform/mouse/mouse_driver.h"

namespace quillbox::platform {

namespace {

constexpr std::uint16_t kReset = 0x00;
constexpr std::uint16_t kExchangeHandler = 0x14;
constexpr std::uint16_t kStateSizeQuery = 0x15;
constexpr std::uint16_t kSaveState = 0x16;
constexpr std::uint16_t kRestoreState = 0x17;
constexpr std::uint16_t kDriverPresent = 0xFFFF;

// Layout of the state buffer; the rest of the 600 bytes is zero.
constexpr std::uint16_t kHandlerAt = 0;
// The handler's far address fills bytes 0 to 3, and the four words after it end at byte 11.
constexpr std::uint16_t kMaskAt = 4;
constexpr std::uint16_t kXAt = 6;
constexpr std::uint16_t kYAt = 8;
constexpr std::uint16_t kShownAt = 10;

}  // namespace

MouseDriver::MouseDriver(Machine& m) : m_(m) {
  // The installed code keeps a pointer to this object, so the driver must outlive any call through
  // the vector.
  m_.install_code(kMouseEntry, "mouse driver", [this](Machine&, Regs& r) { service(r); });
  m_.set_vector(kMouseVector, kMouseEntry);
}

void MouseDriver::service(Regs& r) {
  switch (r.ax) {
    case kReset:
      reset(r);
      break;
    case kExchangeHandler:
      exchange_handler(r);
      break;
    case kStateSizeQuery:
      r.bx = kMouseStateSize;
      break;
    case kSaveState:
      save_state(r);
      break;
    case kRestoreState:
      restore_state(r);
      break;
    default:
      // stop does not return, so an unknown function ends the run instead of handing back
      // unchanged registers.
      m_.stop("mouse driver: function " + hex(r.ax, 4) + "h is not provided");
  }
}

// A reset puts the pointer back in the centre, hides it and disables the event handler by
// clearing its event mask; the handler's address stays as it was.
void MouseDriver::reset(Regs& r) {
  const FarPtr handler = state_.handler;
  state_ = State{};
  state_.handler = handler;
  r.ax = kDriverPresent;
  r.bx = kMouseButtons;
}

void MouseDriver::exchange_handler(Regs& r) {
  // The old state is copied first because ES:DX and CX carry the new values in and the old ones
  // out. Passing the returned values to a second call puts the former handler and mask back.
  const State old = state_;
  state_.handler = FarPtr{r.es, r.dx};
  state_.event_mask = r.cx;
  r.cx = old.event_mask;
  r.es = old.handler.segment;
  r.dx = old.handler.offset;
}

void MouseDriver::save_state(const Regs& r) const {
  Memory& mem = m_.memory();
  // Must come before the fields are written, since it clears the whole buffer they lie in.
  mem.fill(r.es, r.dx, kMouseStateSize, 0);
  mem.write_far(r.es, static_cast<std::uint16_t>(r.dx + kHandlerAt), state_.handler);
  mem.write16(r.es, static_cast<std::uint16_t>(r.dx + kMaskAt), state_.event_mask);
  mem.write16(r.es, static_cast<std::uint16_t>(r.dx + kXAt), state_.x);
  mem.write16(r.es, static_cast<std::uint16_t>(r.dx + kYAt), state_.y);
  mem.write16(r.es, static_cast<std::uint16_t>(r.dx + kShownAt), static_cast<std::uint16_t>(state_.pointer_shown));
}

void MouseDriver::restore_state(const Regs& r) {
  const Memory& mem = m_.memory();
  state_.handler = mem.read_far(r.es, static_cast<std::uint16_t>(r.dx + kHandlerAt));
  state_.event_mask = mem.read16(r.es, static_cast<std::uint16_t>(r.dx + kMaskAt));
  state_.x = mem.read16(r.es, static_cast<std::uint16_t>(r.dx + kXAt));
  state_.y = mem.read16(r.es, static_cast<std::uint16_t>(r.dx + kYAt));
  // The cast brings back the sign: a hidden pointer's -1 is saved as FFFFh and becomes -1 again.
  state_.pointer_shown = static_cast<std::int16_t>(mem.read16(r.es, static_cast<std::uint16_t>(r.dx + kShownAt)));
}

}  // namespace quillbox::platform
