// Typed variables of the program in its data segment in virtual memory. The program keeps all
// of its state this way, so that when the resident kernel swaps it out the state is really gone
// from conventional memory, and comes back only with the swap.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/layout.h"
#include "platform/address.h"
#include "platform/memory.h"

namespace quillbox::console {

using platform::FarPtr;
using platform::Memory;

// A 16-bit signed integer at a fixed address.
class WordVar {
 public:
  WordVar(Memory& mem, FarPtr at) : mem_(&mem), at_(at) {}
  std::int16_t get() const { return static_cast<std::int16_t>(mem_->read16(at_.segment, at_.offset)); }
  void set(std::int16_t v) { mem_->write16(at_.segment, at_.offset, static_cast<std::uint16_t>(v)); }
  FarPtr address() const { return at_; }
  static constexpr std::uint16_t kSize = 2;

 private:
  Memory* mem_;
  FarPtr at_;
};

// A byte-sized flag.
class FlagVar {
 public:
  FlagVar(Memory& mem, FarPtr at) : mem_(&mem), at_(at) {}
  bool get() const { return mem_->read8(at_.segment, at_.offset) != 0; }
  void set(bool v) { mem_->write8(at_.segment, at_.offset, v ? 1 : 0); }
  FarPtr address() const { return at_; }
  static constexpr std::uint16_t kSize = 1;

 private:
  Memory* mem_;
  FarPtr at_;
};

// A length-counted string of at most `capacity` code page 437 bytes: a length byte, then the
// characters. Storing a longer text keeps its first `capacity` characters.
class StringVar {
 public:
  StringVar(Memory& mem, FarPtr at, std::uint8_t capacity) : mem_(&mem), at_(at), capacity_(capacity) {}
  std::string get() const {
    const std::uint8_t n = std::min(mem_->read8(at_.segment, at_.offset), capacity_);
    std::string s(n, '\0');
    for (std::uint8_t i = 0; i < n; ++i) s[i] = static_cast<char>(mem_->read8(at_.segment, offset(i + 1)));
    return s;
  }
  void set(std::string_view text) {
    const auto n = static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), capacity_));
    mem_->write8(at_.segment, at_.offset, n);
    for (std::uint8_t i = 0; i < n; ++i) mem_->write8(at_.segment, offset(i + 1), static_cast<std::uint8_t>(text[i]));
  }
  std::uint8_t capacity() const { return capacity_; }
  FarPtr address() const { return at_; }
  // Bytes a string of this capacity takes in the data segment.
  static constexpr std::uint16_t size_for(std::uint8_t capacity) { return static_cast<std::uint16_t>(capacity + 1); }

 private:
  std::uint16_t offset(int i) const { return static_cast<std::uint16_t>(at_.offset + i); }
  Memory* mem_;
  FarPtr at_;
  std::uint8_t capacity_;
};

#pragma pack(push, 1)
// How a StringVar of capacity N lies in a record's layout.
template <std::uint8_t N>
struct CountedText {
  std::uint8_t length;
  pc::Bytes<N> text;
};
#pragma pack(pop)
static_assert(sizeof(CountedText<80>) == StringVar::size_for(80));

}  // namespace quillbox::console
