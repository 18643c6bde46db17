// The memory chain: memory control blocks in the machine's memory from the first MCB up to the
// end of conventional memory. Each MCB is one paragraph in front of its block: byte 0 'M' (more
// follow) or 'Z' (last), word 1 the owner's process segment (0 = free), word 3 the size in
// paragraphs. Allocation is first fit; neighbouring free blocks are merged.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/memory_control_block.h"
#include "platform/memory.h"

namespace quillbox::platform::dos {

struct MemoryBlock {
  std::uint16_t segment = 0;  // the block itself, one paragraph above its MCB
  std::uint16_t owner = 0;    // 0: free
  std::uint16_t paragraphs = 0;
  friend bool operator==(const MemoryBlock&, const MemoryBlock&) = default;
};

// What an allocation or resize gives: error 0 and the block, or the DOS error and the largest
// size that would have succeeded.
struct [[nodiscard]] ArenaResult {
  std::uint16_t error = 0;
  std::uint16_t segment = 0;
  std::uint16_t largest = 0;
};

class Arena {
 public:
  static constexpr std::uint8_t kMoreBlocks = pc::kMcbMoreBlocks;
  static constexpr std::uint8_t kLastBlock = pc::kMcbLastBlock;

  Arena(Memory& memory, std::uint16_t first_mcb, std::uint16_t end_segment)
      : memory_(memory), first_(first_mcb), end_(end_segment) {}

  // One free block spanning all memory.
  void initialise();

  ArenaResult allocate(std::uint16_t owner, std::uint16_t paragraphs);
  ArenaResult resize(std::uint16_t segment, std::uint16_t paragraphs);
  std::uint16_t free(std::uint16_t segment);  // 0 or the DOS error
  void free_owned_by(std::uint16_t owner);
  // Gives a block to another owner (the environment of a new process).
  std::uint16_t set_owner(std::uint16_t segment, std::uint16_t owner);
  std::uint16_t largest_free() const;
  std::uint32_t total_free() const;  // paragraphs

  // The chain as it stands; empty when it is broken.
  std::vector<MemoryBlock> blocks() const;
  bool intact() const;

 private:
  struct Mcb {
    std::uint16_t at;
    std::uint8_t kind;
    std::uint16_t owner;
    std::uint16_t size;
    std::uint16_t next() const { return static_cast<std::uint16_t>(at + 1 + size); }
  };
  Mcb read(std::uint16_t at) const;
  void write(const Mcb& mcb);
  // Walks the chain; false when it is broken. Every MCB goes to `out`.
  bool walk(std::vector<Mcb>& out) const;
  bool find(std::uint16_t segment, Mcb& found) const;
  void merge_free_neighbours();
  void split(Mcb& mcb, std::uint16_t paragraphs);

  Memory& memory_;
  std::uint16_t first_;
  std::uint16_t end_;
};

}  // namespace quillbox::platform::dos
