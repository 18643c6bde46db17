// FILLMEM: takes every free block of conventional memory, fills it with a pattern that depends
// on the address, then waits for keys. After each key it counts the bytes that no longer hold
// the pattern, so anything that wrote into free memory behind DOS's back (a pop-up swapping
// carelessly) shows. Esc ends it and gives the memory back.
#include <cstdio>

#include "pc/interrupts.h"
#include "station/prompt/dos_calls.h"
#include "station/prompt/shell.h"
#include "station/prompt/utilities.h"

namespace quillbox::station {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint16_t kDataParagraphs = 0x30;  // scratch, then the table of blocks taken
constexpr std::uint16_t kBlockCount = DosCalls::kScratchSize;
constexpr std::uint16_t kBlockTable = kBlockCount + 2;  // segment, paragraphs per entry
constexpr std::uint16_t kMaxBlocks = (kDataParagraphs * 16 - kBlockTable) / 4;

std::uint8_t pattern_at(std::uint32_t linear) {
  return static_cast<std::uint8_t>((linear * 31u + (linear >> 8)) ^ 0xA5u);
}

struct Block {
  std::uint16_t segment, paragraphs;
};

class FilledMemory {
 public:
  FilledMemory(Machine& m, std::uint16_t data) : m_(m), data_(data) {}

  std::uint16_t count() const { return m_.memory().read16(data_, kBlockCount); }
  Block block(std::uint16_t i) const {
    const auto at = static_cast<std::uint16_t>(kBlockTable + i * 4);
    return {m_.memory().read16(data_, at), m_.memory().read16(data_, static_cast<std::uint16_t>(at + 2))};
  }

  // Takes the largest free block until none is left (or the table is full).
  void take_all(DosCalls& dos) {
    m_.memory().write16(data_, kBlockCount, 0);
    while (count() < kMaxBlocks) {
      const std::uint16_t largest = dos.largest_free();
      if (largest == 0) break;
      const DosResult got = dos.allocate(largest);
      if (!got.ok) break;
      add({got.value, largest});
    }
  }
  void give_back(DosCalls& dos) {
    for (std::uint16_t i = 0; i < count(); ++i) (void)dos.free(block(i).segment);  // its own blocks: DOS takes them
    m_.memory().write16(data_, kBlockCount, 0);
  }

  std::uint32_t bytes() const {
    std::uint32_t total = 0;
    for (std::uint16_t i = 0; i < count(); ++i) total += block(i).paragraphs * 16u;
    return total;
  }
  void fill() {
    for_each_byte([this](std::uint32_t linear) { m_.memory().write8(linear, pattern_at(linear)); });
  }
  std::uint32_t changed() const {
    std::uint32_t changed = 0;
    for_each_byte([&](std::uint32_t linear) { changed += m_.memory().read8(linear) != pattern_at(linear); });
    return changed;
  }

 private:
  void add(Block b) {
    const std::uint16_t i = count();
    const auto at = static_cast<std::uint16_t>(kBlockTable + i * 4);
    m_.memory().write16(data_, at, b.segment);
    m_.memory().write16(data_, static_cast<std::uint16_t>(at + 2), b.paragraphs);
    m_.memory().write16(data_, kBlockCount, static_cast<std::uint16_t>(i + 1));
  }
  template <typename Visit>
  void for_each_byte(Visit visit) const {
    for (std::uint16_t i = 0; i < count(); ++i) {
      const Block b = block(i);
      const std::uint32_t start = b.segment * 16u;
      for (std::uint32_t a = start; a < start + b.paragraphs * 16u; ++a) visit(a);
    }
  }

  Machine& m_;
  std::uint16_t data_;
};

std::uint8_t wait_for_key(Machine& m) {
  Regs r;
  r.set_ah(0x00);
  m.int_(pc::interrupt::kKeyboardService, r);
  return r.al();
}

}  // namespace

void run_fillmem(Machine& m, const ProcessStart& start) {
  const auto data = static_cast<std::uint16_t>(start.psp + kProcessHeaderParagraphs);
  DosCalls dos(m, FarPtr{data, 0});
  (void)dos.resize(start.psp, kProcessHeaderParagraphs + kDataParagraphs);  // a block always shrinks
  FilledMemory memory(m, data);
  memory.take_all(dos);
  memory.fill();
  char line[80];
  std::snprintf(line, sizeof line, "FILLMEM: %lu bytes in %u block(s) filled. Keys check them, Esc ends.",
                static_cast<unsigned long>(memory.bytes()), memory.count());
  dos.print_line(line);
  for (;;) {
    const std::uint8_t key = wait_for_key(m);
    std::snprintf(line, sizeof line, "%lu bytes changed", static_cast<unsigned long>(memory.changed()));
    dos.print_line(line);
    if (key == kEsc) break;
  }
  memory.give_back(dos);
}

}  // namespace quillbox::station
