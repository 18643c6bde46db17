// What compiled host-style C++ needs from a run-time library on DOS: a small heap for the texts
// of failure reports (std::string), the library's error exits, and the 64-bit divisions the
// compiler calls. The heap lies in the data segment and is a stack: blocks come from its top,
// and it is empty again once every block has been given back.
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/machine.h"
#include "realpc/runtime_support.h"

namespace {

constexpr std::size_t kHeapBytes = 2048;
constexpr std::size_t kAlignment = 4;
alignas(kAlignment) std::uint8_t heap[kHeapBytes];
std::size_t heap_top = 0;
int heap_blocks = 0;

[[noreturn]] void library_fault(const char* report) {
  quillbox::platform::Machine m;
  m.stop(report);
}

}  // namespace

namespace quillbox::realpc {

HeapMark heap_mark() { return {heap_top, heap_blocks}; }

void release_heap_to(HeapMark mark) {
  heap_top = mark.top;
  heap_blocks = mark.blocks;
}

}  // namespace quillbox::realpc

void* operator new(std::size_t bytes) {
  const std::size_t rounded = (bytes + kAlignment - 1) & ~(kAlignment - 1);
  if (rounded > kHeapBytes - heap_top) library_fault("out of heap\r\n");
  void* block = heap + heap_top;
  heap_top += rounded;
  ++heap_blocks;
  return block;
}

void operator delete(void*, std::size_t) noexcept {
  if (--heap_blocks == 0) heap_top = 0;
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

// The C library's rounding functions the compiler calls for <cmath>: the coprocessor's FRNDINT
// under a rounding mode of their own, the caller's mode put back after.
namespace {

constexpr std::uint16_t kRoundingBits = 0x0C00, kRoundDown = 0x0400;

double round_in_mode(double x, std::uint16_t mode) {
  std::uint16_t saved = 0;
  asm volatile("fnstcw %0" : "=m"(saved));
  const auto changed = static_cast<std::uint16_t>((saved & ~kRoundingBits) | mode);
  asm volatile("fldcw %0" : : "m"(changed));
  asm volatile("frndint" : "+t"(x));
  asm volatile("fldcw %0" : : "m"(saved));
  return x;
}

}  // namespace

extern "C" double floor(double x) { return round_in_mode(x, kRoundDown); }
extern "C" float floorf(float x) { return static_cast<float>(round_in_mode(x, kRoundDown)); }
// The mode in force: round to nearest, ties to even.
extern "C" double nearbyint(double x) {
  asm volatile("frndint" : "+t"(x));
  return x;
}
