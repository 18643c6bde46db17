// INT 15h: system services. This machine has none of the AT's extras; the hooks an operating
// system may take over (keyboard intercept, device busy and post) answer as a BIOS does.
#include "platform/bios/services.h"

namespace quillbox::platform::bios {

namespace {
constexpr std::uint8_t kKeyboardIntercept = 0x4F;
constexpr std::uint8_t kDeviceBusy = 0x90;
constexpr std::uint8_t kDevicePost = 0x91;
constexpr std::uint8_t kUnsupported = 0x86;

// Advanced power management, just enough for an operating system to switch the machine off.
constexpr std::uint8_t kPowerManagement = 0x53;
constexpr std::uint8_t kPowerInstallationCheck = 0x00;
constexpr std::uint8_t kPowerConnect = 0x01;
constexpr std::uint8_t kPowerSetState = 0x07;
constexpr std::uint16_t kAllDevices = 0x0001;
constexpr std::uint16_t kStateOff = 0x0003;
constexpr std::uint8_t kPowerUnrecognised = 0x09;

void power_management(Machine& m, Regs& r) {
  switch (r.al()) {
    case kPowerInstallationCheck:
      r.ax = 0x0102;  // version 1.2
      r.bx = 0x504D;  // "PM"
      r.cx = 0x0001;  // 16-bit interface
      r.set_cf(false);
      return;
    case kPowerConnect:
      r.set_cf(false);
      return;
    case kPowerSetState:
      if (r.bx == kAllDevices && r.cx == kStateOff) m.power_off();
      [[fallthrough]];
    default:
      r.set_ah(kPowerUnrecognised);
      r.set_cf(true);
      return;
  }
}
}  // namespace

void system_service(Machine& m, Regs& r) {
  switch (r.ah()) {
    case kPowerManagement:
      return power_management(m, r);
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
