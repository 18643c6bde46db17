// The start-up in an image of its own (the program unit's code segment cannot hold both the
// start-up and the pop-ups): the kernel's start-up, the console set up, then the program's
// start-up steps under the trap dispatcher, on the program's data segment that the program unit
// hands over. Everything it leaves for the pop-ups lies there and in the kernel's records; the
// kernel's process header goes back in the hand-over block.
#include "core/failure_traps.h"
#include "core/program.h"
#include "kernel/image/image_layout.h"
#include "realpc/binding/data_segment.h"
#include "realpc/units/kernel_start.h"
#include "realpc/units/startup_handover.h"
#include "startup/startup_sequence.h"

namespace quillbox::realpc {

namespace {

void copy_hand_over(platform::Machine& m, platform::FarPtr to, platform::FarPtr from) {
  m.memory().copy(to.linear(), from.linear(), sizeof(StartupHandOver));
}

void take_layout(const StartupHandOver& h) {
  namespace layout = kernel::layout;
  layout::kResidentParagraphsEms = h.resident_paragraphs_ems;
  layout::kResidentParagraphsDisk = h.resident_paragraphs_disk;
  layout::kDataSegment = h.data_segment;
  layout::kDataSegmentParagraphs = h.data_segment_paragraphs;
  layout::kMemoryReserve = h.memory_reserve;
}

}  // namespace

}  // namespace quillbox::realpc

extern "C" [[gnu::regparm(0)]] void realpc_startup_main(std::uint32_t segment, std::uint32_t offset) {
  using namespace quillbox;
  platform::Machine& m = platform::real_pc();
  const platform::FarPtr block{static_cast<std::uint16_t>(segment), static_cast<std::uint16_t>(offset)};
  realpc::StartupHandOver h{};  // filled by the copy below; cleared so the compiler sees it set
  realpc::copy_hand_over(m, realpc::near_far(&h), block);
  realpc::take_layout(h);
  h.entry.kernel_psp = h.entry.psp_copy = realpc::start_kernel_from(m, h.loaded_psp);
  realpc::copy_hand_over(m, block, realpc::near_far(&h));
  program::Program p(m, h.entry);
  p.console.initialise();
  program::run_guarded(p, [&] { program::start_up(p, h.entry); });
}
