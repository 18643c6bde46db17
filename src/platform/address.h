// Real-mode addresses: segment:offset pairs and the fixed places of a PC's first megabyte.
#pragma once

#include <cstdint>
#include <string>

#include "pc/bios_data_area.h"

namespace quillbox::platform {

constexpr std::uint32_t kAddressSpaceSize = 1u << 20;
constexpr std::uint32_t kAddressMask = kAddressSpaceSize - 1;

// Segments every part of the machine agrees on.
constexpr std::uint16_t kVectorTableSegment = 0x0000;
constexpr std::uint16_t kBiosDataSegment = pc::bios_data::kDataSegment;
constexpr std::uint16_t kMonoTextSegment = 0xB000;
constexpr std::uint16_t kColourTextSegment = 0xB800;
constexpr std::uint16_t kEmsPageFrameSegment = 0xD000;
constexpr std::uint16_t kBiosCodeSegment = 0xF000;
constexpr std::uint16_t kConventionalTopSegment = 0xA000;  // 640 KB
constexpr std::uint16_t kVideoMemoryEndSegment = 0xC000;   // past both text segments

// Where a video mode's text lies: the monochrome mode's at B000h, every other's at B800h.
constexpr std::uint16_t text_segment(std::uint8_t mode) {
  return mode == pc::bios_data::kMonochromeTextMode ? kMonoTextSegment : kColourTextSegment;
}

struct FarPtr {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;

  constexpr std::uint32_t linear() const {
    return ((static_cast<std::uint32_t>(segment) << 4) + offset) & kAddressMask;
  }
  constexpr bool is_null() const { return segment == 0 && offset == 0; }
  constexpr std::uint32_t as_dword() const {
    return (static_cast<std::uint32_t>(segment) << 16) | offset;
  }
  static constexpr FarPtr from_dword(std::uint32_t v) {
    return FarPtr{static_cast<std::uint16_t>(v >> 16), static_cast<std::uint16_t>(v & 0xFFFF)};
  }
  friend constexpr bool operator==(FarPtr, FarPtr) = default;
  std::string to_string() const;  // "F000:E987"
};

// Paragraph arithmetic: bytes <-> 16-byte paragraphs, rounding up.
constexpr std::uint32_t paragraphs_for(std::uint32_t bytes) { return (bytes + 15) / 16; }

}  // namespace quillbox::platform
