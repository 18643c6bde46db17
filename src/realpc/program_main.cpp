// The message program's start on a real PC: the kernel's records and the program's data laid
// out in the data segment as the kernel and the program count them, the transfer buffer from
// DOS, the kernel's start-up, then the program's whole life.
#include "core/program.h"
#include "core/program_data.h"
#include "kernel/image_layout.h"
#include "kernel/resident.h"
#include "pc/interrupts.h"
#include "realpc/data_segment.h"
#include "startup/startup_sequence.h"

namespace quillbox::realpc {

namespace {

namespace klayout = kernel::layout;

// The kernel's records from its entry points to the end of its start-up's work areas, and the
// program's data segment up to its stack: each paragraph-aligned, so that each is reached by a
// segment of its own with the offsets the kernel and the program use.
alignas(16) std::uint8_t kernel_records[klayout::kKernelImageEnd - klayout::kResidentCode];
alignas(16) std::uint8_t program_data[sizeof(program::DataSegmentLayout)];

// The segment the kernel counts its records from: where its process header would lie.
std::uint16_t records_segment() {
  return static_cast<std::uint16_t>(segment_of(kernel_records) - klayout::kResidentCode / 16);
}

std::uint16_t allocate_transfer_buffer(platform::Machine& m) {
  platform::Regs r;
  r.set_ah(0x48);
  r.bx = klayout::paragraphs(klayout::kTransferBufferBytes);
  m.int_(pc::interrupt::kDos, r);
  if (r.cf()) m.stop("QX: not enough memory for the transfer buffer\r\n");
  return r.ax;
}

// The resident kernel's handlers are not part of this build: no entry point gets code.
void no_handler_code(platform::Machine&, std::uint16_t) {}

}  // namespace

}  // namespace quillbox::realpc

extern "C" [[gnu::regparm(0)]] int realpc_main(std::uint16_t psp) {
  using namespace quillbox;
  using namespace quillbox::realpc;
  platform::Machine& m = platform::real_pc();
  const std::uint16_t records = records_segment();
  kernel::start_kernel(m, records, psp, no_handler_code);
  const kernel::ProgramEntry entry{records, psp, segment_of(program_data), allocate_transfer_buffer(m)};
  program::Program p(m, entry);
  program::run_message_program(p, entry);
}
