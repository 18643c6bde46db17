// INT 15h: system services. This machine has none of the AT's extras; the hooks an operating
// system may take over (keyboard intercept, device busy and post) answer as a BIOS does.
#include "platform/bios/services.h"

namespace quillbox::platform::bios {

namespace {
constexpr std::uint8_t kKeyboardIntercept = 0x4F;
constexpr std::uint8_t kDeviceBusy = 0x90;
constexpr std::uint8_t kDevicePost = 0x91;
constexpr std::uint8_t kUnsupported = 0x86;
}  // namespace

void system_service(Machine&, Regs& r) {
  switch (r.ah()) {
    case kKeyboardIntercept:
      r.set_cf(true);  // the scan code in AL is to be used as it is
      return;
    case kDeviceBusy:
    case kDevicePost:
      r.set_ah(0);
      r.set_cf(false);
      return;
    default:
      r.set_ah(kUnsupported);
      r.set_cf(true);
      return;
  }
}

}  // namespace quillbox::platform::bios
