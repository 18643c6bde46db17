// The data-segment heap's marks: a catch point takes one, and a jump back to it gives back every
// block taken since (those blocks belonged to the abandoned frames).
#pragma once

#include <cstdint>

namespace quillbox::realpc {

struct HeapMark {
  std::uint32_t next_serial;
};

HeapMark heap_mark();
void release_heap_to(HeapMark mark);

}  // namespace quillbox::realpc
