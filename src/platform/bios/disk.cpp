// INT 13h: the disk service. A read or write runs the host transfer that DOS posted on the disk
// channel, so every file access passes here where a resident program can watch it.
#include "platform/bios/services.h"

namespace quillbox::platform::bios {

namespace {
constexpr std::uint8_t kResetFunction = 0x00;
constexpr std::uint8_t kBadCommand = 0x01;
}  // namespace

void disk_service(Machine& m, Regs& r) {
  switch (r.ah()) {
    case kResetFunction:
      r.set_ah(kDiskOk);
      r.set_cf(false);
      return;
    case kDiskReadFunction:
    case kDiskWriteFunction: {
      const std::uint8_t status = m.disk_channel().run_posted();
      m.disk_channel().count();
      r.set_ah(status);
      r.set_cf(status != kDiskOk);
      return;
    }
    default:
      r.set_ah(kBadCommand);
      r.set_cf(true);
      return;
  }
}

}  // namespace quillbox::platform::bios
