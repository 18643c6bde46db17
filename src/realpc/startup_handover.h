// What QX.EXE's program unit hands to the program's start-up image: the program's entry (its data
// segment and transfer buffer are the program unit's) and the program unit's layout, which the
// kernel's operations in the start-up count with (swap sizes). The start-up image is far-called
// with ES:DI at this block and returns once the start-up has ended (with its end of the pop-up,
// or the program itself has ended).
#pragma once

#include <cstdint>

#include "kernel/kernel.h"

namespace quillbox::realpc {

struct StartupHandOver {
  kernel::ProgramEntry entry;
  std::uint16_t resident_paragraphs;
  std::uint16_t data_segment;  // paragraphs from the process header
  std::uint16_t data_segment_paragraphs;
  std::uint16_t memory_reserve;
};

}  // namespace quillbox::realpc
