// DOS's keep-process call on a real PC: the context that makes it parks first, so that a later
// switch to it comes back from the call, as DOS does on the virtual PC.
#include "platform/machine.h"

namespace quillbox::platform {

void Machine::keep_now(void* registers) {
  Machine& m = real_pc();
  if (m.before_keep_ != nullptr) m.before_keep_();
  realpc_call(m.vector(kDosInterrupt).as_dword(), static_cast<Regs*>(registers), 1);
}

void Machine::keep_process(Regs& r) { realpc_park_then(keep_now, &r); }

}  // namespace quillbox::platform
