// The memory chain: first-fit allocation, splitting, growing into a free neighbour, merging
// free blocks, and what a failed request reports.
#include <gtest/gtest.h>

#include "platform/dos/services/arena.h"
#include "platform/dos/services/errors.h"

namespace quillbox::platform::dos {
namespace {

struct ArenaTest : ::testing::Test {
  std::unique_ptr<Memory> memory = std::make_unique<Memory>();
  Arena arena{*memory, 0x1000, 0x2000};  // 4095 paragraphs behind the first MCB
  void SetUp() override { arena.initialise(); }
};

TEST_F(ArenaTest, AllocateResizeAndFreeKeepAnExactChain) {
  const ArenaResult a = arena.allocate(0x50, 0x100);
  const ArenaResult b = arena.allocate(0x60, 0x200);
  ASSERT_EQ(a.error, 0);
  ASSERT_EQ(b.error, 0);
  EXPECT_EQ(a.segment, 0x1001);
  EXPECT_EQ(b.segment, 0x1102);
  EXPECT_EQ(arena.blocks(), (std::vector<MemoryBlock>{{0x1001, 0x50, 0x100}, {0x1102, 0x60, 0x200}, {0x1303, 0, 0xCFD}}));

  EXPECT_EQ(arena.resize(a.segment, 0x80).error, 0);  // shrinking leaves a free gap
  EXPECT_EQ(arena.blocks(), (std::vector<MemoryBlock>{{0x1001, 0x50, 0x80}, {0x1082, 0, 0x7F}, {0x1102, 0x60, 0x200},
                                                     {0x1303, 0, 0xCFD}}));
  const ArenaResult grow = arena.resize(a.segment, 0x101);  // gap plus its MCB is 80h: one too many
  EXPECT_EQ(grow.error, kErrorInsufficientMemory);
  EXPECT_EQ(grow.largest, 0x100);
  EXPECT_EQ(arena.resize(a.segment, 0x100).error, 0);

  EXPECT_EQ(arena.free(a.segment), 0);
  EXPECT_EQ(arena.free(b.segment), 0);  // both free blocks and the tail merge into one
  EXPECT_EQ(arena.blocks(), (std::vector<MemoryBlock>{{0x1001, 0, 0xFFF}}));
  EXPECT_EQ(arena.free(0x1234), kErrorInvalidBlock);
}

TEST_F(ArenaTest, FailedAllocationReportsTheLargestBlockAndFreeingAnOwnerTakesAllItsBlocks) {
  ASSERT_EQ(arena.allocate(0x50, 0x10).error, 0);
  ASSERT_EQ(arena.allocate(0x60, 0x10).error, 0);
  ASSERT_EQ(arena.allocate(0x50, 0x10).error, 0);
  const ArenaResult too_big = arena.allocate(0x70, 0x1000);
  EXPECT_EQ(too_big.error, kErrorInsufficientMemory);
  EXPECT_EQ(too_big.largest, 0xFFF - 3 * 0x11);
  arena.free_owned_by(0x50);
  std::vector<std::uint16_t> owners;
  for (const MemoryBlock& b : arena.blocks()) owners.push_back(b.owner);
  EXPECT_EQ(owners, (std::vector<std::uint16_t>{0, 0x60, 0}));
  EXPECT_EQ(arena.allocate(0x70, 0x10).segment, 0x1001);  // first fit reuses the lowest gap
}

TEST_F(ArenaTest, BrokenChainIsReportedNotWalked) {
  ASSERT_EQ(arena.allocate(0x50, 0x10).error, 0);
  memory->write8(0x1011, 0, 'X');  // the second MCB overwritten
  EXPECT_FALSE(arena.intact());
  EXPECT_TRUE(arena.blocks().empty());
  EXPECT_EQ(arena.allocate(0x50, 1).error, kErrorArenaTrashed);
}

}  // namespace
}  // namespace quillbox::platform::dos
