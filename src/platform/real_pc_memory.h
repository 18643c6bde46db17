// The first megabyte of a real PC, reached the way the virtual PC's memory is: by segment and
// offset or linearly. Every access loads FS with the segment and goes through it, so the code
// that calls these keeps DS = ES = SS as the compiler expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "platform/address.h"
#include "platform/machine_interface.h"

namespace quillbox::platform {

class Memory {
 public:
  std::uint8_t read8(std::uint16_t seg, std::uint16_t off) const {
    std::uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%w2), %0" : "=q"(v) : "r"(seg), "b"(off) : "memory");
    return v;
  }
  std::uint16_t read16(std::uint16_t seg, std::uint16_t off) const {
    std::uint16_t v;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%w2), %0" : "=r"(v) : "r"(seg), "b"(off) : "memory");
    return v;
  }
  std::uint32_t read32(std::uint16_t seg, std::uint16_t off) const {
    std::uint32_t v;
    asm volatile("movw %w1, %%fs\n\tmovl %%fs:(%w2), %0" : "=r"(v) : "r"(seg), "b"(off) : "memory");
    return v;
  }
  void write8(std::uint16_t seg, std::uint16_t off, std::uint8_t v) {
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%w1)" : : "r"(seg), "b"(off), "q"(v) : "memory");
  }
  void write16(std::uint16_t seg, std::uint16_t off, std::uint16_t v) {
    asm volatile("movw %w0, %%fs\n\tmovw %w2, %%fs:(%w1)" : : "r"(seg), "b"(off), "r"(v) : "memory");
  }
  void write32(std::uint16_t seg, std::uint16_t off, std::uint32_t v) {
    asm volatile("movw %w0, %%fs\n\tmovl %2, %%fs:(%w1)" : : "r"(seg), "b"(off), "r"(v) : "memory");
  }

  std::uint8_t read8(std::uint32_t linear) const { return read8(segment_of(linear), offset_of(linear)); }
  void write8(std::uint32_t linear, std::uint8_t v) { write8(segment_of(linear), offset_of(linear), v); }

  FarPtr read_far(std::uint16_t seg, std::uint16_t off) const { return FarPtr::from_dword(read32(seg, off)); }
  void write_far(std::uint16_t seg, std::uint16_t off, FarPtr p) { write32(seg, off, p.as_dword()); }

  // Block moves between far memory and near bytes (anything with data() and size()), one
  // REP MOVSB with the far segment in DS or ES for the move.
  template <typename Bytes>
  void read_block(std::uint16_t seg, std::uint16_t off, Bytes&& out) const {
    if constexpr (fixed_size<Bytes>() == 1 || fixed_size<Bytes>() == 2 || fixed_size<Bytes>() == 4) {
      return read_word_block(seg, off, out);  // a record's field: one move
    }
    std::uint32_t from = off, to = near_address(out.data()), count = out.size();
    asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\trep movsb\n\tpopw %%ds"
                 : "+S"(from), "+D"(to), "+c"(count) : "r"(seg) : "memory");
  }
  template <typename Bytes>
  void write_block(std::uint16_t seg, std::uint16_t off, const Bytes& in) {
    if constexpr (fixed_size<Bytes>() == 1 || fixed_size<Bytes>() == 2 || fixed_size<Bytes>() == 4) {
      return write_word_block(seg, off, in);
    }
    std::uint32_t from = near_address(in.data()), to = off, count = in.size();
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsb\n\tpopw %%es"
                 : "+S"(from), "+D"(to), "+c"(count) : "r"(seg) : "memory");
  }

  // A zero-terminated string at seg:off, written with its terminator.
  void write_asciiz(std::uint16_t seg, std::uint16_t off, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) write8(seg, static_cast<std::uint16_t>(off + i), static_cast<std::uint8_t>(text[i]));
    write8(seg, static_cast<std::uint16_t>(off + text.size()), 0);
  }

  // The zero-terminated string at seg:off, at most `max` characters of it.
  std::string read_asciiz(std::uint16_t seg, std::uint16_t off, std::size_t max = 256) const {
    std::string text;
    for (std::size_t i = 0; i < max; ++i) {
      const auto c = static_cast<char>(read8(seg, static_cast<std::uint16_t>(off + i)));
      if (c == '\0') break;
      text += c;
    }
    return text;
  }

  void fill(std::uint16_t seg, std::uint16_t off, std::uint32_t count, std::uint8_t value) {
    for (std::uint32_t i = 0; i < count; ++i) write8(FarPtr{seg, off}.linear() + i, value);
  }
  // A forward byte copy between linear addresses, as REP MOVSB does it: in moves of at most
  // kMoveBytes, each between the highest segments that reach its ends.
  void copy(std::uint32_t to, std::uint32_t from, std::uint32_t count) {
    while (count > 0) {
      const std::uint32_t n = count < kMoveBytes ? count : kMoveBytes;
      std::uint32_t source = offset_of(from), target = offset_of(to), left = n;
      asm volatile("pushw %%ds\n\tpushw %%es\n\tmovw %w3, %%ds\n\tmovw %w4, %%es\n\trep movsb\n\tpopw %%es\n\tpopw %%ds"
                   : "+S"(source), "+D"(target), "+c"(left)
                   : "r"(segment_of(from)), "r"(segment_of(to))
                   : "memory");
      to += n;
      from += n;
      count -= n;
    }
  }

 private:
  // The size of a block type that has one at compile time (std::array), else 0.
  template <typename Bytes>
  static constexpr std::size_t fixed_size() {
    using B = std::remove_cvref_t<Bytes>;
    if constexpr (requires { std::tuple_size<B>::value; }) {
      return std::tuple_size<B>::value;
    } else {
      return 0;
    }
  }
  template <typename Bytes>
  void read_word_block(std::uint16_t seg, std::uint16_t off, Bytes& out) const {
    constexpr std::size_t n = fixed_size<Bytes>();
    if constexpr (n == 1) out[0] = read8(seg, off);
    if constexpr (n == 2) {
      const std::uint16_t v = read16(seg, off);
      std::memcpy(out.data(), &v, n);
    }
    if constexpr (n == 4) {
      const std::uint32_t v = read32(seg, off);
      std::memcpy(out.data(), &v, n);
    }
  }
  template <typename Bytes>
  void write_word_block(std::uint16_t seg, std::uint16_t off, const Bytes& in) {
    constexpr std::size_t n = fixed_size<Bytes>();
    if constexpr (n == 1) write8(seg, off, in[0]);
    if constexpr (n == 2) {
      std::uint16_t v;
      std::memcpy(&v, in.data(), n);
      write16(seg, off, v);
    }
    if constexpr (n == 4) {
      std::uint32_t v;
      std::memcpy(&v, in.data(), n);
      write32(seg, off, v);
    }
  }

  static constexpr std::uint32_t kMoveBytes = 0xFFF0;  // with an offset below 16, no move wraps
  static std::uint32_t near_address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
  // A linear address as the highest segment that reaches it with an offset of 0-15.
  static std::uint16_t segment_of(std::uint32_t linear) { return static_cast<std::uint16_t>(linear >> 4); }
  static std::uint16_t offset_of(std::uint32_t linear) { return static_cast<std::uint16_t>(linear & 0x0F); }
};

static_assert(ProgramMemory<Memory>);

}  // namespace quillbox::platform
