// CONCHK.EXE: the console scenario run by the console services on a real PC. It writes
// DRAWN.TXT when the screen is complete, so that the test can copy it, and ends at the next key.
#include "console/console.h"
#include "kernel/machine_calls.h"
#include "realpc/console_scenario.h"
#include "realpc/failure_catch.h"

namespace {

alignas(16) std::uint8_t console_state[quillbox::console::Console::kStateSize];
constexpr char kDrawnFile[] = "DRAWN.TXT";

std::uint16_t data_segment() {
  std::uint16_t ds;
  asm("movw %%ds, %0" : "=r"(ds));
  return ds;
}

quillbox::platform::FarPtr near_far(const void* p) {
  return {data_segment(), static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p))};
}

}  // namespace

extern "C" [[gnu::regparm(0)]] int realpc_main(std::uint16_t) {
  using namespace quillbox;
  platform::Machine& machine = platform::real_pc();
  console::Console c(machine, near_far(console_state));
  c.initialise();
  realpc_test::draw_console_scenario(c);
  realpc_test::write_and_show_console_file(c);
  realpc::FailureReport report;
  if (!realpc::run_catching_failures(realpc_test::failing_stretch, c, report)) realpc_test::show_failure(c, report);
  const pc::DosResult drawn = kernel::dos_create(machine, near_far(kDrawnFile));
  if (drawn.ok) kernel::dos_close(machine, drawn.value);
  while (!c.poll_key()) machine.halt();
  return 0;
}
