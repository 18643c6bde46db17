// CONCHK.EXE: the console scenario run by the console services on a real PC. It writes
// DRAWN.TXT when the screen is complete, so that the test can copy it, and ends at the next key.
#include "console/console.h"
#include "console/failure_catch.h"
#include "kernel/machine_calls.h"
#include "pc/dos_functions.h"
#include "platform/dos_call.h"
#include "realpc/scenarios/console_scenario.h"
#include "realpc/binding/data_segment.h"

namespace {

alignas(16) std::uint8_t console_state[quillbox::console::Console::kStateSize];
constexpr char kDrawnFile[] = "DRAWN.TXT";

// A zeroed 64 KB block from DOS, for the support routines' program data.
std::uint16_t allocated_data_segment(quillbox::platform::Machine& m) {
  constexpr std::uint16_t kParagraphs = 0x1000;
  quillbox::platform::Regs r;
  r.bx = kParagraphs;
  r = quillbox::platform::dos_call(m, quillbox::pc::dos_function::kAllocate, r);
  if (r.cf()) m.stop("CONCHK: no memory for a data segment\r\n");
  m.memory().fill(r.ax, 0, 16u * kParagraphs, 0);
  return r.ax;
}

}  // namespace

extern "C" [[gnu::regparm(0)]] int realpc_main(std::uint16_t) {
  using namespace quillbox;
  platform::Machine& machine = platform::real_pc();
  console::Console c(machine, realpc::near_far(console_state));
  c.initialise();
  realpc_test::draw_console_scenario(c);
  realpc_test::write_and_show_console_file(c);
  console::FailureReport report;
  if (!console::run_catching_failures([&c] { realpc_test::failing_stretch(c); }, report))
    realpc_test::show_failure(c, report.text());
  const std::uint16_t data = allocated_data_segment(machine);
  realpc_test::draw_support_scenario(machine, program::ProgramData(machine.memory(), data));
  const pc::DosResult drawn = kernel::dos_create(machine, realpc::near_far(kDrawnFile));
  if (drawn.ok) (void)kernel::dos_close(machine, drawn.value);  // the file's being there is the sign
  while (!c.poll_key()) machine.halt();
  return 0;
}
