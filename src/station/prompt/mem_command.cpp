// MEM: conventional memory, what of it is free in all and the largest free block, read from the
// memory-control-block chain as a DOS program sees it.
#include <cstdio>

#include "pc/interrupts.h"
#include "pc/memory_control_block.h"
#include "station/prompt/shell.h"

namespace quillbox::station {

namespace {

// The first block of the chain: the word in front of DOS's list of lists (function 52h).
std::uint16_t first_block(Shell& shell) {
  Regs r;
  r.set_ah(0x52);
  r = shell.dos.int21(r);
  return shell.m.memory().read16(r.es, static_cast<std::uint16_t>(r.bx - 2));
}

// Paragraphs in free blocks; nullopt when the chain is damaged.
std::optional<std::uint32_t> free_paragraphs(Shell& shell) {
  const auto& mem = shell.m.memory();
  std::uint32_t free = 0;
  std::uint32_t block = first_block(shell);
  while (block < platform::kAddressSpaceSize / 16) {
    const auto segment = static_cast<std::uint16_t>(block);
    const std::uint8_t kind = mem.read8(segment, pc::kMcbKind);
    if (kind != pc::kMcbMoreBlocks && kind != pc::kMcbLastBlock) return std::nullopt;
    const std::uint16_t size = mem.read16(segment, pc::kMcbSize);
    if (mem.read16(segment, pc::kMcbOwner) == 0) free += size;
    if (kind == pc::kMcbLastBlock) return free;
    block += 1u + size;
  }
  return std::nullopt;
}

std::string memory_line(std::uint32_t bytes, const char* what) {
  char line[80];
  std::snprintf(line, sizeof line, "%9lu bytes %s (%lu KB)", static_cast<unsigned long>(bytes), what,
                static_cast<unsigned long>(bytes / 1024));
  return line;
}

}  // namespace

void report_memory(Shell& shell) {
  Regs size;
  shell.m.int_(pc::interrupt::kMemorySize, size);
  const auto free = free_paragraphs(shell);
  if (!free) {
    shell.dos.print_line("Memory control blocks damaged");
    return;
  }
  shell.dos.print_line(memory_line(static_cast<std::uint32_t>(size.ax) * 1024, "total conventional memory"));
  shell.dos.print_line(memory_line(*free * 16, "free"));
  shell.dos.print_line(memory_line(static_cast<std::uint32_t>(shell.dos.largest_free()) * 16, "in the largest free block"));
}

}  // namespace quillbox::station
