// The start of QX.EXE's program unit, the first code DOS runs: the real PC's image layout
// completed from the unit's own segments, then the start-up image (the kernel's start-up, with
// the resident unit moved to upper memory when the user loads QX high, and the program's), then
// the program. The program unit begins right after the resident unit, its data segment right
// after its code.
#include "kernel/kernel.h"
#include "kernel/machine_calls.h"
#include "kernel/resident/resident.h"
#include "realpc/binding/data_segment.h"
#include "realpc/units/program_unit.h"

extern "C" char __data_paragraphs[];

namespace quillbox::realpc {

namespace {

constexpr std::uint16_t kSettleWhileWriting = 0xFFFF;  // timer ticks; the write takes far fewer

std::uint16_t kernel_psp = 0;

std::uint16_t segment_register_cs() {
  std::uint16_t cs;
  asm("movw %%cs, %0" : "=r"(cs));
  return cs;
}

void complete_layout(std::uint16_t psp) {
  namespace layout = kernel::layout;
  layout::kResidentParagraphsEms = platform::real_pc().memory().read16(psp, layout::kResidentEmsParagraphsWord);
  layout::kResidentParagraphsDisk = static_cast<std::uint16_t>(segment_register_cs() - psp);
  layout::kDataSegment = static_cast<std::uint16_t>(data_segment() - psp);
  layout::kDataSegmentParagraphs = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(__data_paragraphs));
  // The transfer buffer lies right above the data segment, the pool above it.
  layout::kMemoryReserve = static_cast<std::uint16_t>(layout::kDataSegmentParagraphs +
                                                      layout::paragraphs(layout::kTransferBufferBytes) +
                                                      layout::kPoolParagraphs);
}

// With the resident unit in upper memory, the block DOS loaded QX into need not stay: once the
// swap medium holds the program it goes back to DOS, and the pop-ups swap the program in over
// whatever uses those addresses then. A program that stays resident whole (no swap medium could
// take it) keeps it.
void give_up_the_loaded_block(platform::Machine& m, const kernel::KernelState& s) {
  const std::uint16_t loaded = s.program_frame_segment();
  if (loaded != s.segment() && s.swapping_active()) kernel::dos_free(m, loaded);
}

// Once the program's context has parked at DOS's keep-process call: the swap medium gets the
// program's memory with the parked context in it, which the first pop-up swaps in and resumes.
// The hot keys stay quiet meanwhile, as while the kernel installs: a pop-up now would resume
// the program's context inside the program itself.
void write_image_with_parked_context() {
  platform::Machine& m = platform::real_pc();
  kernel::KernelState s(m.memory(), kernel_psp);
  const std::uint16_t settle = s.settle_countdown();
  s.set_settle_countdown(kSettleWhileWriting);
  kernel::write_program_image(m, s);
  s.set_settle_countdown(settle);
  give_up_the_loaded_block(m, s);
}

}  // namespace

}  // namespace quillbox::realpc

extern "C" [[gnu::regparm(0)]] int realpc_main(std::uint16_t psp) {
  using namespace quillbox;
  platform::Machine& m = platform::real_pc();
  realpc::complete_layout(psp);
  m.set_before_keep(realpc::write_image_with_parked_context);
  const kernel::ProgramEntry entry = realpc::start_up(m, psp);
  realpc::kernel_psp = entry.kernel_psp;
  realpc::run_program(m, entry);
  return 0;
}
