// Arbitrary bytes run as real-mode code: a DOS program is outside input, and whatever it holds the
// interpreter must neither reach outside the machine's memory nor leave real mode's 16-bit IP.
// The first bytes set the general registers and flags; the rest is the code, laid at 1000:0000
// and, wrapped, over the vector table, so interrupts and far jumps land in fuzzed bytes too.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <span>

#include "platform/cpu/x86_interpreter.h"
#include "platform/virtual_pc_memory.h"
#include "sanitizer_options.h"

namespace {

using quillbox::platform::Memory;
namespace x86 = quillbox::platform::x86;

constexpr std::uint16_t kCodeSegment = 0x1000;
constexpr std::size_t kRegisterBytes = 8 * 4 + 4;  // EAX..EDI, then EFLAGS
constexpr int kMostSteps = 4096;

class Ports final : public x86::X86Ports {
 public:
  std::uint8_t in(std::uint16_t port) override { return static_cast<std::uint8_t>(port * 31u + 7u); }
  void out(std::uint16_t, std::uint8_t) override {}
};

std::uint32_t dword_at(const std::uint8_t* data) {
  return data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size <= kRegisterBytes) return 0;
  static auto memory = std::make_unique<Memory>();
  static Ports ports;
  const std::span<std::uint8_t> bytes = memory->raw();
  std::fill(bytes.begin(), bytes.end(), 0);
  const std::size_t code = size - kRegisterBytes;
  for (std::size_t i = 0; i < code && i < 0x10000; ++i) {
    bytes[(kCodeSegment << 4) + i] = data[kRegisterBytes + i];
    bytes[i] = data[kRegisterBytes + i];  // the vector table and what follows it
  }

  x86::X86Interpreter cpu(*memory, ports);
  for (int r = 0; r < 8; ++r) cpu.set_reg(static_cast<x86::Reg>(r), dword_at(data + 4 * r));
  cpu.set_eflags(dword_at(data + 32));
  for (int s = 0; s < x86::kSegments; ++s) cpu.set_segment(static_cast<x86::Seg>(s), kCodeSegment);
  cpu.jump({kCodeSegment, 0});

  for (int i = 0; i < kMostSteps; ++i) {
    if (cpu.step() == x86::StepOutcome::kCoprocessor) break;  // the machine stops there
    if (cpu.eip() > 0xFFFF) std::abort();                      // real mode has a 16-bit IP
  }
  return 0;
}
