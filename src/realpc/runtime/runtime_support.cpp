// What compiled host-style C++ needs from a run-time library on DOS: a heap for std::string and
// std::vector, the library's error exits, and the 64-bit divisions and rounding the compiler
// calls. The heap lies in the data segment: blocks in address order, each behind a header with
// its size and the serial number of its allocation; a new block is the first free run that fits
// (neighbouring free blocks are joined on the way), so blocks may be given back in any order.
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/machine.h"
#include "realpc/runtime/runtime_support.h"

namespace {

struct BlockHeader {
  std::uint16_t bytes;  // the whole block, header included
  std::uint16_t in_use;
  std::uint32_t serial;
};

constexpr std::size_t kHeapBytes = 8192;
constexpr std::size_t kAlignment = sizeof(BlockHeader);
constexpr std::size_t kSmallestSplit = 2 * sizeof(BlockHeader);
alignas(kAlignment) std::uint8_t heap[kHeapBytes];
bool heap_ready = false;
std::uint32_t next_serial = 1;

BlockHeader* block_at(std::size_t offset) { return reinterpret_cast<BlockHeader*>(heap + offset); }

[[noreturn]] void library_fault(const char* report) {
  quillbox::platform::Machine m;
  m.stop(report);
}

void* allocate(std::size_t bytes) {
  if (!heap_ready) {
    *block_at(0) = BlockHeader{static_cast<std::uint16_t>(kHeapBytes), 0, 0};
    heap_ready = true;
  }
  const std::size_t needed = sizeof(BlockHeader) + ((bytes + kAlignment - 1) & ~(kAlignment - 1));
  for (std::size_t at = 0; at < kHeapBytes; at += block_at(at)->bytes) {
    BlockHeader* b = block_at(at);
    if (b->in_use != 0) continue;
    while (at + b->bytes < kHeapBytes && block_at(at + b->bytes)->in_use == 0)
      b->bytes = static_cast<std::uint16_t>(b->bytes + block_at(at + b->bytes)->bytes);
    if (b->bytes < needed) continue;
    if (b->bytes - needed >= kSmallestSplit) {
      *block_at(at + needed) = BlockHeader{static_cast<std::uint16_t>(b->bytes - needed), 0, 0};
      b->bytes = static_cast<std::uint16_t>(needed);
    }
    b->in_use = 1;
    b->serial = next_serial++;
    return b + 1;
  }
  library_fault("out of heap\r\n");
}

}  // namespace

namespace quillbox::realpc {

HeapMark heap_mark() { return {next_serial}; }

void release_heap_to(HeapMark mark) {
  if (!heap_ready) return;
  for (std::size_t at = 0; at < kHeapBytes; at += block_at(at)->bytes)
    if (block_at(at)->serial >= mark.next_serial) block_at(at)->in_use = 0;
}

}  // namespace quillbox::realpc

void* operator new(std::size_t bytes) { return allocate(bytes); }

void operator delete(void* p, std::size_t) noexcept {
  if (p != nullptr) (static_cast<BlockHeader*>(p) - 1)->in_use = 0;
}

void operator delete(void* p) noexcept { operator delete(p, std::size_t{0}); }

namespace std {
void __throw_bad_alloc() { library_fault("out of memory\r\n"); }
void __throw_length_error(const char*) { library_fault("string too long\r\n"); }
void __throw_logic_error(const char*) { library_fault("logic error in the library\r\n"); }
void __throw_out_of_range_fmt(const char*, ...) { library_fault("index out of range\r\n"); }
void __throw_bad_array_new_length() { library_fault("bad array length\r\n"); }
}  // namespace std

// The compiler's 64-bit unsigned division, called with the same register arguments as the rest.
extern "C" unsigned long long __udivmoddi4(unsigned long long n, unsigned long long d, unsigned long long* remainder) {
  if (d == 0) library_fault("division by zero\r\n");
  unsigned long long quotient = 0, rest = 0;
  for (int bit = 63; bit >= 0; --bit) {
    rest = (rest << 1) | ((n >> bit) & 1);
    if (rest >= d) {
      rest -= d;
      quotient |= 1ULL << bit;
    }
  }
  if (remainder != nullptr) *remainder = rest;
  return quotient;
}

extern "C" unsigned long long __udivdi3(unsigned long long n, unsigned long long d) {
  return __udivmoddi4(n, d, nullptr);
}

