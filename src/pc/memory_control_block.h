// A memory control block: the paragraph in front of every block of DOS memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/layout.h"

namespace quillbox::pc {

#pragma pack(push, 1)
struct MemoryControlBlock {
  std::uint8_t kind;        // 'M': more blocks follow, 'Z': the last
  std::uint16_t owner;      // the owner's process segment, 0 = free
  std::uint16_t size;       // paragraphs, not counting this one
  Bytes<11> unused_05;
};
#pragma pack(pop)

static_assert(sizeof(MemoryControlBlock) == 16);
static_assert(offsetof(MemoryControlBlock, owner) == 1);
static_assert(offsetof(MemoryControlBlock, size) == 3);

constexpr std::uint8_t kMcbMoreBlocks = 'M';
constexpr std::uint8_t kMcbLastBlock = 'Z';
constexpr std::uint16_t kMcbKind = offsetof(MemoryControlBlock, kind);
constexpr std::uint16_t kMcbOwner = offsetof(MemoryControlBlock, owner);
constexpr std::uint16_t kMcbSize = offsetof(MemoryControlBlock, size);

}  // namespace quillbox::pc
