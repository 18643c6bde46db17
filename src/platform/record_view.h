// Reads and writes one record in the machine's memory through its layout: a packed struct from
// src/pc or a subsystem, whose field offsets the compiler gives. Every access goes to memory, so
// the record lives only there and travels with it when the memory is swapped out.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "pc/layout.h"
#include "platform/address.h"
#include "platform/memory.h"

namespace quillbox::platform {

static_assert(std::endian::native == std::endian::little, "records are copied as the PC stores them");

template <typename Layout>
class RecordView {
  static_assert(std::is_trivially_copyable_v<Layout> && std::is_standard_layout_v<Layout>);

 public:
  RecordView(Memory& mem, FarPtr base) : mem_(&mem), base_(base) {}

  FarPtr base() const { return base_; }
  Memory& memory() const { return *mem_; }

  template <typename T>
  FarPtr address(T Layout::*field) const { return at(offset_of(field)); }

  template <typename T>
  T get(T Layout::*field) const { return load<T>(offset_of(field)); }
  template <typename T>
  void set(T Layout::*field, const T& value) const { store(offset_of(field), value); }

  // One element of an array field.
  template <typename E, std::size_t N>
  E get(std::array<E, N> Layout::*field, std::size_t i) const { return load<E>(element(field, i)); }
  template <typename E, std::size_t N>
  void set(std::array<E, N> Layout::*field, std::size_t i, const E& value) const { store(element(field, i), value); }

  // Far pointers, kept offset first as the CPU keeps them.
  FarPtr get_far(pc::FarAddress Layout::*field) const { return to_far(get(field)); }
  void set_far(pc::FarAddress Layout::*field, FarPtr p) const { set(field, from_far(p)); }
  template <std::size_t N>
  FarPtr get_far(std::array<pc::FarAddress, N> Layout::*field, std::size_t i) const { return to_far(get(field, i)); }
  template <std::size_t N>
  void set_far(std::array<pc::FarAddress, N> Layout::*field, std::size_t i, FarPtr p) const { set(field, i, from_far(p)); }

  static FarPtr to_far(pc::FarAddress a) { return FarPtr{a.segment, a.offset}; }
  static pc::FarAddress from_far(FarPtr p) { return pc::FarAddress{p.offset, p.segment}; }

  // Where a field starts inside the record.
  template <typename T>
  static std::uint16_t offset_of(T Layout::*field) {
    static const Layout probe{};
    return static_cast<std::uint16_t>(reinterpret_cast<const unsigned char*>(&(probe.*field)) -
                                      reinterpret_cast<const unsigned char*>(&probe));
  }

 private:
  template <typename E, std::size_t N>
  static std::uint16_t element(std::array<E, N> Layout::*field, std::size_t i) {
    return static_cast<std::uint16_t>(offset_of(field) + i * sizeof(E));
  }
  FarPtr at(std::uint16_t offset) const { return FarPtr{base_.segment, static_cast<std::uint16_t>(base_.offset + offset)}; }

  template <typename T>
  T load(std::uint16_t offset) const {
    static_assert(std::is_trivially_copyable_v<T>);
    std::array<std::uint8_t, sizeof(T)> bytes;
    const FarPtr p = at(offset);
    mem_->read_block(p.segment, p.offset, bytes);
    T value;
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
  }
  template <typename T>
  void store(std::uint16_t offset, const T& value) const {
    static_assert(std::is_trivially_copyable_v<T>);
    std::array<std::uint8_t, sizeof(T)> bytes;
    std::memcpy(bytes.data(), &value, sizeof(T));
    const FarPtr p = at(offset);
    mem_->write_block(p.segment, p.offset, bytes);
  }

  Memory* mem_;
  FarPtr base_;
};

}  // namespace quillbox::platform
