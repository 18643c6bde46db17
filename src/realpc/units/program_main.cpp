// The message program in QX.EXE's program unit: its data (the program's data segment up to its
// stack, a paragraph-aligned block of the unit's own data) and its transfer buffer (right above
// the unit's data segment, inside the memory the kernel keeps), the start-up run by the start-up
// image, which DOS loaded at the same place, then the program's main loop.
#include "core/program.h"
#include "core/program_data.h"
#include "kernel/image/image_layout.h"
#include "popup/main_loop.h"
#include "realpc/binding/data_segment.h"
#include "realpc/units/program_unit.h"
#include "realpc/units/startup_handover.h"

extern "C" char __data_paragraphs[];

namespace quillbox::realpc {

namespace {

alignas(16) std::uint8_t program_data[sizeof(program::DataSegmentLayout)];
StartupHandOver hand_over;

// Right above this unit's data segment: the transfer buffer once the start-up has run there.
std::uint16_t above_data_segment() {
  return static_cast<std::uint16_t>(data_segment() + reinterpret_cast<std::uintptr_t>(__data_paragraphs));
}

}  // namespace

kernel::ProgramEntry start_up(platform::Machine& m, std::uint16_t psp) {
  namespace layout = kernel::layout;
  hand_over = StartupHandOver{kernel::ProgramEntry{0, 0, segment_of(program_data), above_data_segment()},
                              psp,
                              layout::kResidentParagraphsEms,
                              layout::kResidentParagraphsDisk,
                              layout::kDataSegment,
                              layout::kDataSegmentParagraphs,
                              layout::kMemoryReserve};
  platform::Regs r;
  r.es = data_segment();
  r.di = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(&hand_over));
  m.call_far(platform::FarPtr{above_data_segment(), 0}, r);
  return hand_over.entry;
}

void run_program(platform::Machine& m, const kernel::ProgramEntry& entry) {
  program::Program p(m, entry);
  program::run_main_loop(p);
}

}  // namespace quillbox::realpc
