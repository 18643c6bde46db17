// The data-segment heap's marks: a catch point takes one, and a jump back to it gives back every
// block taken since (the heap is a stack, and those blocks belonged to the abandoned frames).
#pragma once

#include <cstddef>

namespace quillbox::realpc {

struct HeapMark {
  std::size_t top;
  int blocks;
};

HeapMark heap_mark();
void release_heap_to(HeapMark mark);

}  // namespace quillbox::realpc
