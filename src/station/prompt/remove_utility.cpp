// REMOVE: the removal request on the kernel interrupt. A resident copy that takes it ends this
// process itself after its notice; coming back means nobody answered.
#include "kernel/kernel.h"
#include "station/prompt/dos_calls.h"
#include "station/prompt/shell.h"
#include "station/prompt/utilities.h"

namespace quillbox::station {

namespace {
constexpr std::uint16_t kRemovalRequest = 0xFFFE;
}  // namespace

void run_remove(Machine& m, const ProcessStart& start) {
  DosCalls dos(m, FarPtr{static_cast<std::uint16_t>(start.psp + kProcessHeaderParagraphs), 0});
  Regs vector;
  vector.ax = 0x3500 | kernel::kKernelInterrupt;
  vector = dos.int21(vector);
  // An empty vector has no handler behind it: calling it would run into nothing.
  if (vector.es != 0) {
    Regs r;
    r.ax = kRemovalRequest;
    r.bx = kRemovalRequest;
    m.int_(kernel::kKernelInterrupt, r);
  }
  dos.print_line("No resident copy answered the removal request.");
}

}  // namespace quillbox::station
