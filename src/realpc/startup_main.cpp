// The program's start-up in an image of its own (the program unit's code segment cannot hold
// both the start-up and the pop-ups): the console set up, then the start-up's steps under the
// trap dispatcher, on the program's data segment that the program unit hands over. Everything
// it leaves for the pop-ups lies there and in the kernel's records.
#include "core/failure_traps.h"
#include "core/program.h"
#include "kernel/image_layout.h"
#include "realpc/startup_handover.h"
#include "startup/startup_sequence.h"

extern "C" [[gnu::regparm(0)]] void realpc_startup_main(std::uint32_t segment, std::uint32_t offset) {
  using namespace quillbox;
  platform::Machine& m = platform::real_pc();
  realpc::StartupHandOver h;
  auto* bytes = reinterpret_cast<std::uint8_t*>(&h);
  for (std::uint16_t i = 0; i < sizeof h; ++i)
    bytes[i] = m.memory().read8(static_cast<std::uint16_t>(segment), static_cast<std::uint16_t>(offset + i));
  namespace layout = kernel::layout;
  layout::kResidentParagraphsEms = h.resident_paragraphs;
  layout::kResidentParagraphsDisk = h.resident_paragraphs;
  layout::kDataSegment = h.data_segment;
  layout::kDataSegmentParagraphs = h.data_segment_paragraphs;
  layout::kMemoryReserve = h.memory_reserve;
  program::Program p(m, h.entry);
  p.console.initialise();
  program::run_guarded(p, [&] { program::start_up(p, h.entry); });
}
