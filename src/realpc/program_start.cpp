// The start of QX.EXE's program unit, the first code DOS runs: the real PC's image layout
// completed from the unit's own segments, the kernel's start-up, then the program. The program
// unit begins right after the resident unit, its data segment right after its code.
#include "kernel/kernel.h"
#include "kernel/machine_calls.h"
#include "kernel/resident.h"
#include "realpc/data_segment.h"
#include "realpc/program_unit.h"

extern "C" char __data_paragraphs[];

namespace quillbox::realpc {

namespace {

constexpr std::uint16_t kEnvironmentWord = 0x002C;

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

// The kernel's copy keeps no environment: its block goes back to DOS at once.
void give_back_environment(platform::Machine& m, std::uint16_t psp) {
  kernel::dos_free(m, m.memory().read16(psp, kEnvironmentWord));
  m.memory().write16(psp, kEnvironmentWord, 0);
}

// The resident unit's code slots are assembled in place (resident_slots.asm): nothing to put
// there at start-up.
void code_slots_in_place(platform::Machine&, std::uint16_t) {}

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
}

}  // namespace

}  // namespace quillbox::realpc

extern "C" [[gnu::regparm(0)]] int realpc_main(std::uint16_t psp) {
  using namespace quillbox;
  platform::Machine& m = platform::real_pc();
  realpc::kernel_psp = psp;
  realpc::complete_layout(psp);
  m.set_before_keep(realpc::write_image_with_parked_context);
  kernel::start_kernel(m, psp, psp, realpc::code_slots_in_place);
  realpc::give_back_environment(m, psp);
  const auto data_segment = realpc::data_segment();
  realpc::run_program(m, kernel::ProgramEntry{psp, psp, data_segment, 0});
  return 0;
}
