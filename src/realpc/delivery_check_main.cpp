// DELCHK.EXE: the program's sending routines on a real PC deliver one note (the test's record
// scenario) to S:\CAROL.MSG; the result code goes to DELCHK.TXT.
#include "core/program.h"
#include "kernel/machine_calls.h"
#include "pc/dos_functions.h"
#include "platform/dos_call.h"
#include "realpc/data_segment.h"
#include "realpc/record_scenario.h"

namespace {

using namespace quillbox;

constexpr char kResultFile[] = "DELCHK.TXT";
constexpr std::uint32_t kTransferBytes = 60002;

// A zeroed block of DOS memory.
std::uint16_t allocated(platform::Machine& m, std::uint16_t paragraphs) {
  platform::Regs r;
  r.bx = paragraphs;
  r = platform::dos_call(m, pc::dos_function::kAllocate, r);
  if (r.cf()) m.stop("DELCHK: not enough memory\r\n");
  m.memory().fill(r.ax, 0, 16u * paragraphs, 0);
  return r.ax;
}

}  // namespace

extern "C" [[gnu::regparm(0)]] int realpc_main(std::uint16_t psp) {
  platform::Machine& machine = platform::real_pc();
  constexpr auto kDataParagraphs = static_cast<std::uint16_t>((sizeof(program::DataSegmentLayout) + 15) / 16);
  const std::uint16_t data = allocated(machine, kDataParagraphs);
  const std::uint16_t transfer = allocated(machine, static_cast<std::uint16_t>((kTransferBytes + 15) / 16));
  program::Program p(machine, {psp, 0, data, transfer});
  p.console.initialise();
  const std::int16_t result = realpc_test::deliver_a_note(p, transfer);
  const pc::DosResult file = kernel::dos_create(machine, realpc::near_far(kResultFile));
  if (file.ok) {
    const char digit = static_cast<char>('0' + (result == 0 ? 0 : 1));
    kernel::dos_write(machine, file.value, realpc::near_far(&digit), 1);
    kernel::dos_close(machine, file.value);
  }
  return 0;
}
