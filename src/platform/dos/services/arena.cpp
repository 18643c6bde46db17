/*
 * Keeps the chain of memory control blocks from first_ to end_ that DOS's allocation functions
 * work on. The chain exists solely in the machine's memory, so each operation reads it afresh with
 * walk(), alters copies and writes the changed ones back. Sizes are in paragraphs, and each block
 * costs one more for its control block. initialise() has to run before the rest has a chain to
 * read.
 */
#include "platform/dos/services/arena.h"

#include <algorithm>

#include "pc/memory_control_block.h"
#include "platform/dos/services/errors.h"

namespace quillbox::platform::dos {

Arena::Mcb Arena::read(std::uint16_t at) const {
  return Mcb{at, memory_.read8(at, pc::kMcbKind), memory_.read16(at, pc::kMcbOwner), memory_.read16(at, pc::kMcbSize)};
}

void Arena::write(const Mcb& mcb) {
  memory_.write8(mcb.at, pc::kMcbKind, mcb.kind);
  memory_.write16(mcb.at, pc::kMcbOwner, mcb.owner);
  memory_.write16(mcb.at, pc::kMcbSize, mcb.size);
}

void Arena::initialise() {
  memory_.fill(first_, 0, sizeof(pc::MemoryControlBlock), 0);
  // The control block takes one paragraph itself: a chain from 1000h to A000h starts with 8FFFh
  // free paragraphs.
  write(Mcb{first_, kLastBlock, 0, static_cast<std::uint16_t>(end_ - first_ - 1)});
}

bool Arena::walk(std::vector<Mcb>& out) const {
  // Wider than a segment, so a corrupt size runs past end_ and is caught instead of wrapping
  // round. Each step advances by at least one paragraph, so the walk ends. After a failure `out`
  // still holds the blocks before the break.
  std::uint32_t at = first_;
  for (;;) {
    if (at >= end_) return false;
    const Mcb mcb = read(static_cast<std::uint16_t>(at));
    if (mcb.kind != kMoreBlocks && mcb.kind != kLastBlock) return false;
    const std::uint32_t next = at + 1 + mcb.size;
    if (next > end_) return false;
    out.push_back(mcb);
    if (mcb.kind == kLastBlock) return true;
    at = next;
  }
}

bool Arena::intact() const {
  std::vector<Mcb> chain;
  return walk(chain);
}

std::vector<MemoryBlock> Arena::blocks() const {
  std::vector<Mcb> chain;
  std::vector<MemoryBlock> out;
  if (!walk(chain)) return out;
  for (const Mcb& m : chain) out.push_back({static_cast<std::uint16_t>(m.at + 1), m.owner, m.size});
  return out;
}

bool Arena::find(std::uint16_t segment, Mcb& found) const {
  std::vector<Mcb> chain;
  walk(chain);
  for (const Mcb& m : chain) {
    if (m.at + 1 == segment) {
      found = m;
      return true;
    }
  }
  return false;
}

// Joining blocks of 10 and 5 gives 16, because the second control block becomes usable. The
// absorbed block's kind is taken over, so a run reaching the end of the chain stays marked as
// last.
void Arena::merge_free_neighbours() {
  std::vector<Mcb> chain;
  if (!walk(chain)) return;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    Mcb& here = chain[i];
    if (here.owner != 0) continue;
    std::size_t j = i + 1;
    while (j < chain.size() && chain[j].owner == 0) {
      here.size = static_cast<std::uint16_t>(here.size + 1 + chain[j].size);
      here.kind = chain[j].kind;
      ++j;
    }
    if (j != i + 1) write(here);
    i = j - 1;
  }
}

// Cuts `mcb` down to `paragraphs`, the rest becoming a free block behind it.
void Arena::split(Mcb& mcb, std::uint16_t paragraphs) {
  if (mcb.size <= paragraphs) return;
  // Built before mcb changes, since it inherits the old kind. A block at 1000h of 20h paragraphs
  // cut to 8 leaves a free one at 1009h of 17h; with just one paragraph over, the rest is a free
  // block of size 0.
  const Mcb rest{static_cast<std::uint16_t>(mcb.at + 1 + paragraphs), mcb.kind, 0,
                 static_cast<std::uint16_t>(mcb.size - paragraphs - 1)};
  write(rest);
  mcb.kind = kMoreBlocks;
  mcb.size = paragraphs;
  write(mcb);
}

ArenaResult Arena::allocate(std::uint16_t owner, std::uint16_t paragraphs) {
  merge_free_neighbours();
  std::vector<Mcb> chain;
  if (!walk(chain)) return {kErrorArenaTrashed, 0, 0};
  std::uint16_t largest = 0;
  for (Mcb& m : chain) {
    if (m.owner != 0) continue;
    if (m.size >= paragraphs) {
      split(m, paragraphs);
      m.owner = owner;
      write(m);
      return {0, static_cast<std::uint16_t>(m.at + 1), 0};
    }
    // Reached just for free blocks that are too small, so a failure can tell the caller what would
    // fit.
    largest = std::max(largest, m.size);
  }
  return {kErrorInsufficientMemory, 0, largest};
}

ArenaResult Arena::resize(std::uint16_t segment, std::uint16_t paragraphs) {
  merge_free_neighbours();
  if (!intact()) return {kErrorArenaTrashed, 0, 0};
  Mcb mcb{};
  if (!find(segment, mcb)) return {kErrorInvalidBlock, 0, 0};
  if (paragraphs > mcb.size) {
    // A block grows in place into the free block behind it, never by moving. With 10 paragraphs
    // and 5 free behind, room is 16. When that is still too little, the block stays as it was and
    // room is returned as the largest possible size.
    std::uint32_t room = mcb.size;
    if (mcb.kind == kMoreBlocks) {
      const Mcb next = read(mcb.next());
      if (next.owner == 0) room += 1 + next.size;
      if (room >= paragraphs) {
        mcb.size = static_cast<std::uint16_t>(room);
        mcb.kind = next.kind;
        write(mcb);
      }
    }
    if (room < paragraphs) return {kErrorInsufficientMemory, 0, static_cast<std::uint16_t>(room)};
  }
  split(mcb, paragraphs);
  // The part cut off may now lie in front of another free block.
  merge_free_neighbours();
  return {0, segment, 0};
}

std::uint16_t Arena::free(std::uint16_t segment) {
  if (!intact()) return kErrorArenaTrashed;
  Mcb mcb{};
  if (!find(segment, mcb)) return kErrorInvalidBlock;
  mcb.owner = 0;
  write(mcb);
  merge_free_neighbours();
  return 0;
}

std::uint16_t Arena::set_owner(std::uint16_t segment, std::uint16_t owner) {
  Mcb mcb{};
  if (!find(segment, mcb)) return kErrorInvalidBlock;
  mcb.owner = owner;
  write(mcb);
  return 0;
}

void Arena::free_owned_by(std::uint16_t owner) {
  std::vector<Mcb> chain;
  walk(chain);
  for (Mcb& m : chain) {
    if (m.owner == owner) {
      m.owner = 0;
      write(m);
    }
  }
  merge_free_neighbours();
}

std::uint16_t Arena::largest_free() const {
  std::vector<Mcb> chain;
  walk(chain);
  // Free neighbours not merged yet count as one block, as the next allocation would see them.
  std::uint32_t largest = 0, run = 0;
  bool in_run = false;
  for (const Mcb& m : chain) {
    if (m.owner != 0) {
      in_run = false;
      continue;
    }
    // Adds the control block that merging would reclaim: neighbours of 4 and 6 count as 11 here,
    // but as 10 in total_free().
    run = in_run ? run + 1 + m.size : m.size;
    in_run = true;
    largest = std::max(largest, run);
  }
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(largest, 0xFFFF));
}

std::uint32_t Arena::total_free() const {
  std::uint32_t total = 0;
  for (const MemoryBlock& b : blocks()) total += b.owner == 0 ? b.paragraphs : 0;
  return total;
}

}  // namespace quillbox::platform::dos
