// BUSY n: one read of n bytes from the DOS device "BUSY$", which takes a timer tick per byte,
// so DOS stays busy (InDOS raised) inside that single call for n ticks.
#include <charconv>
#include <cstdio>

#include "pc/interrupts.h"
#include "station/prompt/dos_calls.h"
#include "station/prompt/shell.h"
#include "station/prompt/utilities.h"

namespace quillbox::station {

namespace {
constexpr std::uint16_t kBufferOffset = DosCalls::kScratchSize;
constexpr unsigned kMaxTicks = 65000;

std::optional<std::uint16_t> tick_count_argument(const std::string& tail) {
  const std::string arg = first_argument(tail);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(arg.data(), arg.data() + arg.size(), value);
  if (arg.empty() || error != std::errc{} || end != arg.data() + arg.size() || value == 0 || value > kMaxTicks)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::uint32_t bios_ticks(Machine& m) {
  Regs r;
  r.set_ah(0x00);
  m.int_(pc::interrupt::kClock, r);
  return (static_cast<std::uint32_t>(r.cx) << 16) | r.dx;
}
}  // namespace

void run_busy(Machine& m, const ProcessStart& start) {
  const auto data = static_cast<std::uint16_t>(start.psp + kProcessHeaderParagraphs);
  DosCalls dos(m, FarPtr{data, 0});
  const auto ticks = tick_count_argument(start.command_tail);
  // The bytes read land in this process's own block, above the scratch area.
  const std::uint32_t room = (start.block_paragraphs - kProcessHeaderParagraphs) * 16u - kBufferOffset;
  if (!ticks || *ticks > room) {
    dos.print_line("Usage: BUSY ticks (1-65000)");
    return;
  }
  const DosResult opened = dos.open("BUSY$");
  if (!opened.ok) {
    dos.print_line("Device BUSY$ not available");
    return;
  }
  const std::uint32_t before = bios_ticks(m);
  const DosResult got = dos.read(opened.value, FarPtr{data, kBufferOffset}, *ticks);
  const std::uint32_t after = bios_ticks(m);
  dos.close(opened.value);
  char line[64];
  std::snprintf(line, sizeof line, "DOS was busy for %lu ticks", static_cast<unsigned long>(after - before));
  dos.print_line(got.ok ? line : "Read from BUSY$ failed");
}

}  // namespace quillbox::station
