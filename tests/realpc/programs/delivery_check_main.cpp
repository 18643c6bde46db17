// DELCHK.EXE: the program's sending routines on a real PC deliver one note (the test's record
// scenario) to S:\CAROL.MSG; its result mark goes to DELCHK.TXT. With a command line:
//   DELCHK s n   once S:\GO.TXT is there, delivers n notes (up to 99), the j-th from "Wssjj", and
//                writes one result mark per note to DELCHK.TXT as it goes (0 appended, else a
//                letter for the failure, see write_result);
//   DELCHK H     takes CAROL.MSG's append lock and keeps it until the PC is switched off: a
//                station that dies holding the lock.
#include "core/program.h"
#include "kernel/machine_calls.h"
#include "pc/dos_functions.h"
#include "platform/dos_call.h"
#include "realpc/binding/data_segment.h"
#include "realpc/scenarios/record_scenario.h"
#include "support/append_copy.h"
#include "support/tickdely.h"

namespace {

using namespace quillbox;

constexpr char kResultFile[] = "DELCHK.TXT";
constexpr char kStartFile[] = "S:\\GO.TXT";  // so that the stations of a test start together
constexpr std::uint32_t kTransferBytes = 60002;
constexpr std::uint16_t kCommandTail = 0x81;
constexpr int kMostNotes = 99;

// A zeroed block of DOS memory.
std::uint16_t allocated(platform::Machine& m, std::uint16_t paragraphs) {
  platform::Regs r;
  r.bx = paragraphs;
  r = platform::dos_call(m, pc::dos_function::kAllocate, r);
  if (r.cf()) m.stop("DELCHK: not enough memory\r\n");
  m.memory().fill(r.ax, 0, 16u * paragraphs, 0);
  return r.ax;
}

// The numbers on the command line, up to two; `hold` for an H.
struct CommandLine {
  int numbers[2] = {0, 0};
  int count = 0;
  bool hold = false;
};

CommandLine command_line(platform::Machine& m, std::uint16_t psp) {
  CommandLine c;
  const std::uint8_t length = m.memory().read8(psp, kCommandTail - 1);
  bool in_number = false;
  for (std::uint16_t i = 0; i < length; ++i) {
    const char ch = static_cast<char>(m.memory().read8(psp, static_cast<std::uint16_t>(kCommandTail + i)));
    if (ch == 'H' || ch == 'h') c.hold = true;
    const bool digit = ch >= '0' && ch <= '9';
    if (digit && !in_number && c.count < 2) ++c.count;
    if (digit && c.count > 0) c.numbers[c.count - 1] = c.numbers[c.count - 1] * 10 + (ch - '0');
    in_number = digit;
  }
  return c;
}

void put_two_digits(char* at, int n) {
  at[0] = static_cast<char>('0' + n / 10 % 10);
  at[1] = static_cast<char>('0' + n % 10);
}

void wait_for_start_file(platform::Machine& machine) {
  for (;;) {
    const pc::DosResult go = kernel::dos_open_read(machine, realpc::near_far(kStartFile));
    if (go.ok) {
      (void)kernel::dos_close(machine, go.value);  // only looked for
      return;
    }
    support::tick_delay(machine, 1);
  }
}

// '0' for a note appended; otherwise the result: 'a' + n for DOS error n, 'A' + n for critical
// error or code n, '?' for anything else.
void write_result(platform::Machine& machine, std::uint16_t file, std::int16_t result) {
  constexpr int kLetters = 26, kDosErrors = 256;
  char mark = '?';
  if (result == 0) mark = '0';
  else if (result >= kDosErrors && result < kDosErrors + kLetters) mark = static_cast<char>('a' + (result - kDosErrors));
  else if (result > 0 && result < kLetters) mark = static_cast<char>('A' + result);
  (void)kernel::dos_write(machine, file, realpc::near_far(&mark), 1);  // a mark missing is a result too
}

}  // namespace

extern "C" [[gnu::regparm(0)]] int realpc_main(std::uint16_t psp) {
  platform::Machine& machine = platform::real_pc();
  constexpr auto kDataParagraphs = static_cast<std::uint16_t>((sizeof(program::DataSegmentLayout) + 15) / 16);
  const std::uint16_t data = allocated(machine, kDataParagraphs);
  const std::uint16_t transfer = allocated(machine, static_cast<std::uint16_t>((kTransferBytes + 15) / 16));
  program::Program p(machine, {psp, 0, data, transfer});
  p.console.initialise();
  const CommandLine c = command_line(machine, psp);
  if (c.hold) {
    bool held = false;
    support::acquire_lock_directory(machine, p.data, "S:\\CAROL.MSG", held);
    for (;;) asm volatile("");
  }
  const pc::DosResult file = kernel::dos_create(machine, realpc::near_far(kResultFile));
  if (c.count < 2) {
    const std::int16_t result = realpc_test::deliver_a_note(p, transfer);
    if (file.ok) write_result(machine, file.value, result);
  } else {
    wait_for_start_file(machine);
    char from[] = "W0000";
    put_two_digits(from + 1, c.numbers[0]);
    for (int j = 0; j < c.numbers[1] && j < kMostNotes; ++j) {
      put_two_digits(from + 3, j);
      const std::int16_t result = realpc_test::deliver_a_note(p, transfer, from);
      if (file.ok) write_result(machine, file.value, result);
    }
  }
  if (file.ok) (void)kernel::dos_close(machine, file.value);
  return 0;
}
