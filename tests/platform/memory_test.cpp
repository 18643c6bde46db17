// Block moves are whole host copies; each must leave memory and the CRT's snow count exactly as
// the same move made one byte at a time would, across the segment wrap, the 1 MiB wrap, an
// overlapping copy and the edges of colour text memory. The x86 core's linear words and dwords
// must do what the same access by segment and offset does.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/devices/crt.h"
#include "platform/memory.h"

namespace quillbox::platform {
namespace {

// A memory with a recognisable pattern in every byte and a CRT watching it, just into a retrace
// so the first stores have room.
struct WatchedMemory {
  WatchedMemory() {
    auto bytes = memory->raw();
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 11));
    memory->set_colour_text_observer(&crt);
    while (crt.read_status() == 0) {
    }
  }
  std::unique_ptr<Memory> memory = std::make_unique<Memory>();
  Crt crt;
};

struct BlockCase {
  const char* what;
  std::uint16_t seg, off;
  std::uint32_t count;
};

const BlockCase kSegmentCases[] = {
    {"inside one segment", 0x1234, 0x0010, 300},
    {"offset wraps inside the segment", 0x2000, 0xFFF0, 40},
    {"address wraps at 1 MiB", 0xFFFF, 0x0008, 32},
    {"offset and address both wrap", 0xFFFF, 0xFFF8, 24},
    {"runs into colour text", 0xB7FF, 0x0000, 64},
    {"runs out of colour text", 0xBBFF, 0x0008, 64},
    {"a whole text page", 0xB800, 0x0000, 4000},
};

std::vector<std::uint8_t> source_bytes(std::uint32_t count) {
  std::vector<std::uint8_t> v(count);
  for (std::uint32_t i = 0; i < count; ++i) v[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 13));
  return v;
}

void expect_same(const WatchedMemory& block, const WatchedMemory& bytewise, const char* what) {
  EXPECT_TRUE(std::equal(block.memory->raw().begin(), block.memory->raw().end(), bytewise.memory->raw().begin()))
      << what;
  EXPECT_EQ(block.crt.snow(), bytewise.crt.snow()) << what;
}

TEST(MemoryBlocks, WriteAndReadBlockMatchByteStores) {
  for (const auto& c : kSegmentCases) {
    WatchedMemory block, bytewise;
    const auto in = source_bytes(c.count);
    block.memory->write_block(c.seg, c.off, in);
    for (std::uint32_t i = 0; i < c.count; ++i)
      bytewise.memory->write8(c.seg, static_cast<std::uint16_t>(c.off + i), in[i]);
    expect_same(block, bytewise, c.what);

    std::vector<std::uint8_t> out(c.count);
    block.memory->read_block(c.seg, c.off, out);
    EXPECT_EQ(out, in) << c.what;
  }
}

TEST(MemoryBlocks, FillMatchesByteStoresAtLinearAddresses) {
  for (const auto& c : kSegmentCases) {
    WatchedMemory block, bytewise;
    block.memory->fill(c.seg, c.off, c.count, 0x5A);
    const std::uint32_t base = FarPtr{c.seg, c.off}.linear();
    for (std::uint32_t i = 0; i < c.count; ++i) bytewise.memory->write8(base + i, 0x5A);
    expect_same(block, bytewise, c.what);
  }
}

TEST(MemoryBlocks, CopyMatchesAForwardByteCopy) {
  struct CopyCase {
    const char* what;
    std::uint32_t to, from, count;
  };
  const CopyCase cases[] = {
      {"apart", 0x20000, 0x30000, 16384},
      {"target just ahead of its source repeats the first bytes", 0x10003, 0x10000, 200},
      {"target just behind its source", 0x10000, 0x10003, 200},
      {"source wraps at 1 MiB", 0x40000, 0xFFF80, 256},
      {"target wraps at 1 MiB", 0xFFFF0, 0x50000, 64},
      {"screen saved", 0x60000, 0xB8000, 4000},
      {"screen put back", 0xB8000, 0x60000, 4000},
      {"across the end of colour text", 0xBBF00, 0x70000, 1024},
  };
  for (const auto& c : cases) {
    WatchedMemory block, bytewise;
    block.memory->copy(c.to, c.from, c.count);
    for (std::uint32_t i = 0; i < c.count; ++i) bytewise.memory->write8(c.to + i, bytewise.memory->read8(c.from + i));
    expect_same(block, bytewise, c.what);
  }
}

// A word or dword by linear address is the access at segment linear / 16, offset linear % 16:
// the same bytes, reads and stores the CRT sees, across a bank edge (also into a bank shown from
// storage kept elsewhere, as the expanded-memory frame is), at 1 MiB and at colour text.
TEST(MemoryLinear, WordsAndDwordsMatchTheirSegmentForms) {
  constexpr std::uint32_t kShownBank = 0xD4000;
  const std::uint32_t cases[] = {0x12345, 0x13FFF, 0x13FFD, kShownBank - 1, kShownBank - 3, 0xFFFFF, 0xFFFFD, 0xB7FFF, 0xB8001, 0xBBFFF};
  for (const std::uint32_t linear : cases) {
    SCOPED_TRACE(linear);
    WatchedMemory by_linear, by_segment;
    std::vector<std::uint8_t> storage_l(kMemoryBankSize, 0x3C), storage_s(kMemoryBankSize, 0x3C);
    by_linear.memory->show_bank(kShownBank, storage_l.data());
    by_segment.memory->show_bank(kShownBank, storage_s.data());
    const auto seg = static_cast<std::uint16_t>(linear >> 4), off = static_cast<std::uint16_t>(linear & 0xF);
    EXPECT_EQ(by_linear.memory->read16(linear), by_segment.memory->read16(seg, off));
    EXPECT_EQ(by_linear.memory->read32(linear), by_segment.memory->read32(seg, off));
    by_linear.memory->write16(linear, 0xBEEF);
    by_segment.memory->write16(seg, off, 0xBEEF);
    by_linear.memory->write32(linear + 7, 0x12345678);
    by_segment.memory->write32(static_cast<std::uint16_t>((linear + 7) >> 4), static_cast<std::uint16_t>((linear + 7) & 0xF), 0x12345678);
    expect_same(by_linear, by_segment, "stores");
    EXPECT_EQ(storage_l, storage_s);
    EXPECT_EQ(by_linear.memory->read32(linear), by_segment.memory->read32(seg, off));
  }
}

}  // namespace
}  // namespace quillbox::platform
