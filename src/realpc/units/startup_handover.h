// What QX.EXE's program unit hands to the start-up image: DOS's process header, the program's
// data segment and transfer buffer (the program unit's) and the program unit's layout, which
// the kernel's start-up and operations in the start-up image count with (the move to upper
// memory, swap sizes). The start-up image is far-called with ES:DI at this block and returns
// once the start-up has ended (with its end of the pop-up, or the program itself has ended),
// the entry's kernel process header and its copy filled in.
#pragma once

#include <cstdint>

#include "kernel/kernel.h"

namespace quillbox::realpc {

struct StartupHandOver {
  kernel::ProgramEntry entry;
  std::uint16_t loaded_psp;  // the process header DOS loaded QX with
  std::uint16_t resident_paragraphs_ems;
  std::uint16_t resident_paragraphs_disk;
  std::uint16_t data_segment;  // paragraphs from the process header
  std::uint16_t data_segment_paragraphs;
  std::uint16_t memory_reserve;
};

}  // namespace quillbox::realpc
