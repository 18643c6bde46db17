// INT 05h: prints the active text page through INT 17h, one line per screen row. The status
// byte at 0050:0000 keeps a second request out while one is printing.
#include "pc/interrupts.h"
#include "platform/bios/data_area.h"
#include "platform/bios/services.h"

namespace quillbox::platform::bios {

namespace {

constexpr std::uint8_t kDone = 0x00, kPrinting = 0x01, kFailed = 0xFF;
constexpr std::uint8_t kPrinterErrorBits = 0x29;  // timeout, I/O error, out of paper
constexpr int kRows = 25;

bool print(Machine& m, std::uint8_t ch) {
  Regs r;
  r.ax = ch;  // AH 00h: print AL
  r.dx = 0;
  m.int_(pc::interrupt::kPrinter, r);
  return (r.ah() & kPrinterErrorBits) == 0;
}

bool print_page(Machine& m) {
  const Memory& mem = m.memory();
  const std::uint16_t segment = text_segment(mem.read8(kDataSegment, kVideoMode));
  const std::uint16_t start = mem.read16(kDataSegment, kPageStart);
  const int columns = mem.read16(kDataSegment, kScreenColumns);
  if (!print(m, '\r') || !print(m, '\n')) return false;
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < columns; ++col) {
      const auto off = static_cast<std::uint16_t>(start + (row * columns + col) * 2);
      if (!print(m, mem.read8(segment, off))) return false;
    }
    if (!print(m, '\r') || !print(m, '\n')) return false;
  }
  return true;
}

}  // namespace

void print_screen_service(Machine& m, Regs&) {
  Memory& mem = m.memory();
  if (mem.read8(kPrintScreenStatusSegment, 0) == kPrinting) return;
  mem.write8(kPrintScreenStatusSegment, 0, kPrinting);
  m.sti();
  const bool ok = print_page(m);
  mem.write8(kPrintScreenStatusSegment, 0, ok ? kDone : kFailed);
}

}  // namespace quillbox::platform::bios
