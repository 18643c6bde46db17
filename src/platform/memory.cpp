/*
 * Builds the memory's word, block and string operations out of single bytes, with helpers for
 * printing addresses and raising a machine fault. Words lie low byte first. Except in fill and
 * copy, each byte's offset is computed in 16 bits, so an access that runs past FFFFh goes on at
 * 0000h of the same segment.
 */
#include "platform/memory.h"

#include <cstdio>

#include "platform/fault.h"

namespace quillbox::platform {

std::string FarPtr::to_string() const { return hex(segment, 4) + ":" + hex(offset, 4); }

// The width is a minimum, padded with zeros: hex(0x3F, 4) gives 003F, and a wider value is not
// cut.
std::string hex(unsigned value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", width, value);
  return buf;
}

void machine_fault(const std::string& report) { throw MachineFault(report); }

Memory::Memory() = default;

std::uint16_t Memory::read16(std::uint16_t seg, std::uint16_t off) const {
  return static_cast<std::uint16_t>(read8(seg, off) | (read8(seg, static_cast<std::uint16_t>(off + 1)) << 8));
}

std::uint32_t Memory::read32(std::uint16_t seg, std::uint16_t off) const {
  return read16(seg, off) | (static_cast<std::uint32_t>(read16(seg, static_cast<std::uint16_t>(off + 2))) << 16);
}

void Memory::write16(std::uint16_t seg, std::uint16_t off, std::uint16_t v) {
  const std::uint32_t at = FarPtr{seg, off}.linear();
  // One observed store of two bytes, as a single MOV of a word is one bus cycle on the adapter.
  note_store(at, 2);
  bytes_[at] = static_cast<std::uint8_t>(v & 0xFF);
  // The address is worked out anew rather than taken as at + 1: with off at FFFFh the high byte
  // belongs at offset 0000h of the segment.
  bytes_[FarPtr{seg, static_cast<std::uint16_t>(off + 1)}.linear()] = static_cast<std::uint8_t>(v >> 8);
}

void Memory::write32(std::uint16_t seg, std::uint16_t off, std::uint32_t v) {
  write16(seg, off, static_cast<std::uint16_t>(v & 0xFFFF));
  write16(seg, static_cast<std::uint16_t>(off + 2), static_cast<std::uint16_t>(v >> 16));
}

void Memory::read_block(std::uint16_t seg, std::uint16_t off, std::span<std::uint8_t> out) const {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = read8(seg, static_cast<std::uint16_t>(off + i));
}

void Memory::write_block(std::uint16_t seg, std::uint16_t off, std::span<const std::uint8_t> in) {
  for (std::size_t i = 0; i < in.size(); ++i) write8(seg, static_cast<std::uint16_t>(off + i), in[i]);
}

// The start is made linear once, so a count that passes the segment's end goes on into the memory
// above it.
void Memory::fill(std::uint16_t seg, std::uint16_t off, std::uint32_t count, std::uint8_t value) {
  const std::uint32_t base = FarPtr{seg, off}.linear();
  for (std::uint32_t i = 0; i < count; ++i) write8(base + i, value);
}

// Goes byte by byte from the low end, so overlapping ranges repeat: with `to` one above `from`,
// the first byte fills the whole range.
void Memory::copy(std::uint32_t to, std::uint32_t from, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) write8(to + i, read8(from + i));
}

// Without a zero byte among the first `max`, the text ends there with no sign that it was cut.
std::string Memory::read_asciiz(std::uint16_t seg, std::uint16_t off, std::size_t max) const {
  std::string s;
  for (std::size_t i = 0; i < max; ++i) {
    const char c = static_cast<char>(read8(seg, static_cast<std::uint16_t>(off + i)));
    if (c == '\0') break;
    s.push_back(c);
  }
  return s;
}

void Memory::write_asciiz(std::uint16_t seg, std::uint16_t off, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    write8(seg, static_cast<std::uint16_t>(off + i), static_cast<std::uint8_t>(text[i]));
  // The closing zero makes the write one byte longer than the text.
  write8(seg, static_cast<std::uint16_t>(off + text.size()), 0);
}

}  // namespace quillbox::platform
