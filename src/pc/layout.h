// Building blocks of the records PC software keeps in memory: each record is a packed struct whose
// fields follow one another, so offsets come from the compiler and no two fields can overlap.
#pragma once

#include <array>
#include <cstdint>

namespace quillbox::pc {

#pragma pack(push, 1)
// A far pointer as the CPU stores it: offset first, then segment.
struct FarAddress {
  std::uint16_t offset;
  std::uint16_t segment;
};
#pragma pack(pop)
static_assert(sizeof(FarAddress) == 4);

template <std::size_t N>
using Bytes = std::array<std::uint8_t, N>;

}  // namespace quillbox::pc
