// The message program on a real PC, in QX.EXE's program unit once it takes the stand-in's place:
// the program's data laid out in the data segment as the program counts it, the transfer buffer
// from DOS, then the program's whole life.
#include "core/program.h"
#include "core/program_data.h"
#include "kernel/image_layout.h"
#include "kernel/resident.h"
#include "pc/interrupts.h"
#include "realpc/data_segment.h"
#include "realpc/program_unit.h"
#include "startup/startup_sequence.h"

namespace quillbox::realpc {

namespace {

namespace klayout = kernel::layout;

// The program's data segment up to its stack, paragraph-aligned, so that it is reached by a
// segment of its own with the offsets the program uses.
alignas(16) std::uint8_t program_data[sizeof(program::DataSegmentLayout)];

std::uint16_t allocate_transfer_buffer(platform::Machine& m) {
  platform::Regs r;
  r.set_ah(0x48);
  r.bx = klayout::paragraphs(klayout::kTransferBufferBytes);
  m.int_(pc::interrupt::kDos, r);
  if (r.cf()) m.stop("QX: not enough memory for the transfer buffer\r\n");
  return r.ax;
}

}  // namespace

void run_program(platform::Machine& m, const kernel::ProgramEntry& unit) {
  const kernel::ProgramEntry entry{unit.kernel_psp, unit.psp_copy, segment_of(program_data), allocate_transfer_buffer(m)};
  program::Program p(m, entry);
  program::run_message_program(p, entry);
}

}  // namespace quillbox::realpc
