// The first megabyte of the machine's memory, addressed linearly or by segment:offset.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/address.h"
#include "platform/machine_interface.h"

namespace quillbox::platform {

// Told about every store into the colour text buffer (B800:0000-3FFF), so the CRT can count snow.
class ColourTextObserver {
 public:
  virtual ~ColourTextObserver() = default;
  virtual void on_colour_text_store(std::uint32_t bytes) = 0;
  // `count` stores of one byte each, one after the other, as a block move makes them.
  virtual void on_colour_text_byte_stores(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) on_colour_text_store(1);
  }
};

// The address space is translated in banks of 16 KB: each shows the machine's own memory at its
// address, or storage a device keeps elsewhere (the expanded-memory manager's page frame), as a
// bank-switched board does, so a page is mapped without copying it.
constexpr std::uint32_t kMemoryBankSize = 0x4000;

class Memory {
 public:
  Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  std::uint8_t read8(std::uint32_t linear) const { return at(linear & kAddressMask); }
  void write8(std::uint32_t linear, std::uint8_t value) {
    linear &= kAddressMask;
    note_store(linear, 1);
    store_byte(linear, value);
  }

  // Linear words and dwords, as the x86 core's bus cycles make them: each byte's address wraps at
  // 1 MiB, so one that runs past a segment's end goes on into the next paragraphs. A word is one
  // store the CRT sees; a dword two, one for each word.
  std::uint16_t read16(std::uint32_t linear) const {
    linear &= kAddressMask;
    if (linear % kMemoryBankSize <= kMemoryBankSize - 2) return word_at(&at(linear));
    return static_cast<std::uint16_t>(at(linear) | (at((linear + 1) & kAddressMask) << 8));
  }
  std::uint32_t read32(std::uint32_t linear) const {
    linear &= kAddressMask;
    if (linear % kMemoryBankSize <= kMemoryBankSize - 4) return dword_at(&at(linear));
    return read16(linear) | (static_cast<std::uint32_t>(read16(linear + 2)) << 16);
  }
  [[gnu::always_inline]] void write16(std::uint32_t linear, std::uint16_t value) {
    linear &= kAddressMask;
    note_store(linear, 2);
    store_byte(linear, static_cast<std::uint8_t>(value & 0xFF));
    store_byte((linear + 1) & kAddressMask, static_cast<std::uint8_t>(value >> 8));
  }
  [[gnu::always_inline]] void write32(std::uint32_t linear, std::uint32_t value) {
    write16(linear, static_cast<std::uint16_t>(value & 0xFFFF));
    write16(linear + 2, static_cast<std::uint16_t>(value >> 16));
  }

  // Segment-relative access; a word or dword whose offset runs past FFFFh wraps inside the segment.
  std::uint8_t read8(std::uint16_t seg, std::uint16_t off) const { return read8(FarPtr{seg, off}.linear()); }
  std::uint16_t read16(std::uint16_t seg, std::uint16_t off) const;
  std::uint32_t read32(std::uint16_t seg, std::uint16_t off) const;
  void write8(std::uint16_t seg, std::uint16_t off, std::uint8_t v) { write8(FarPtr{seg, off}.linear(), v); }
  void write16(std::uint16_t seg, std::uint16_t off, std::uint16_t v);
  void write32(std::uint16_t seg, std::uint16_t off, std::uint32_t v);

  FarPtr read_far(std::uint16_t seg, std::uint16_t off) const { return FarPtr::from_dword(read32(seg, off)); }
  void write_far(std::uint16_t seg, std::uint16_t off, FarPtr p) { write32(seg, off, p.as_dword()); }

  // Block moves between the machine and the host, with the effect of REP MOVSB byte by byte
  // (offsets wrap inside the segment, addresses at 1 MiB), made as whole host copies.
  void read_block(std::uint16_t seg, std::uint16_t off, std::span<std::uint8_t> out) const;
  void write_block(std::uint16_t seg, std::uint16_t off, std::span<const std::uint8_t> in);
  void fill(std::uint16_t seg, std::uint16_t off, std::uint32_t count, std::uint8_t value);
  // Copy inside the machine, linear addresses; overlapping ranges behave like a forward byte copy.
  void copy(std::uint32_t to, std::uint32_t from, std::uint32_t count);

  // The bytes from seg:off on as they lie in the machine's own memory, when all `count` of them do
  // so in one piece (no offset or address wraps, no bank shows storage kept elsewhere), for a
  // device to take them in place; else empty.
  std::span<const std::uint8_t> own_bytes(std::uint16_t seg, std::uint16_t off, std::size_t count) const;

  // A zero-terminated string at seg:off (at most max bytes).
  std::string read_asciiz(std::uint16_t seg, std::uint16_t off, std::size_t max = 256) const;
  void write_asciiz(std::uint16_t seg, std::uint16_t off, const std::string& text);

  // The host's view of the machine's own memory, for devices, the station's renderer and tests.
  // Stores made through it are not seen by the CRT (a device is not the CPU). A bank that shows
  // storage kept elsewhere (see show_bank) is not in it.
  std::span<std::uint8_t> raw() { return bytes_; }
  std::span<const std::uint8_t> raw() const { return bytes_; }

  // The bank at `bank_start` (a multiple of kMemoryBankSize) shows `storage` (kMemoryBankSize
  // bytes, which must outlive the mapping) from now on; every read and store there reaches it.
  void show_bank(std::uint32_t bank_start, std::uint8_t* storage);
  // The bank shows the machine's own memory again, holding the bytes it showed last.
  void show_own_memory(std::uint32_t bank_start);

  void set_colour_text_observer(ColourTextObserver* observer) { observer_ = observer; }

  // Whether memory holds anything else than at the last call. A loop that stores a value and
  // then puts the old one back (a cursor moved by a print and placed back) changed nothing; a
  // block move that changed what it covered counts as a change.
  bool take_change();

 private:
  void note_store(std::uint32_t linear, std::uint32_t count) {
    if (observer_ != nullptr && linear >= kColourTextStart && linear < kColourTextEnd) {
      observer_->on_colour_text_store(count);
    }
  }
  // A store the CRT has been told of; `linear` is inside the address space.
  [[gnu::always_inline]] void store_byte(std::uint32_t linear, std::uint8_t value) {
    std::uint8_t& byte = at(linear);
    if (byte == value) return;
    if (!remembered_[linear]) remember(linear);
    byte = value;
  }
  // One-byte stores to [linear, linear + count), which must not pass the end of the address space.
  void note_byte_stores(std::uint32_t linear, std::uint32_t count);
  // Copies host bytes to [linear, linear + count), inside the address space, as byte stores.
  void store_run(std::uint32_t linear, const std::uint8_t* from, std::uint32_t count);
  // The longest run from seg:off of at most `count` bytes that wraps neither its offset nor 1 MiB
  // and stays inside one bank.
  static std::uint32_t unwrapped_run(std::uint16_t seg, std::uint16_t off, std::size_t count) {
    const std::uint32_t to_segment_end = 0x10000u - off;
    const std::size_t run = std::min<std::size_t>(count, std::min(to_segment_end, to_bank_end(FarPtr{seg, off}.linear())));
    return static_cast<std::uint32_t>(run);
  }
  // Little-endian words and dwords from bytes that lie together in one bank.
  static std::uint16_t word_at(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] | (b[1] << 8)); }
  static std::uint32_t dword_at(const std::uint8_t* b) {
    return word_at(b) | (static_cast<std::uint32_t>(word_at(b + 2)) << 16);
  }
  static std::uint32_t to_bank_end(std::uint32_t linear) { return kMemoryBankSize - (linear % kMemoryBankSize); }
  std::uint8_t& at(std::uint32_t linear) { return banks_[linear / kMemoryBankSize][linear % kMemoryBankSize]; }
  const std::uint8_t& at(std::uint32_t linear) const { return banks_[linear / kMemoryBankSize][linear % kMemoryBankSize]; }
  static constexpr std::uint32_t kColourTextStart = 0xB8000;
  static constexpr std::uint32_t kColourTextEnd = 0xBC000;

  std::array<std::uint8_t, kAddressSpaceSize> bytes_{};
  static constexpr std::size_t kBanks = kAddressSpaceSize / kMemoryBankSize;
  std::array<std::uint8_t*, kBanks> banks_{};  // where each bank's bytes are
  // The first value of each byte stored since the last take_change, up to a limit beyond which
  // memory counts as changed anyway.
  struct FirstValue {
    std::uint32_t linear;
    std::uint8_t value;
  };
  static constexpr std::size_t kMostRemembered = 4096;
  [[gnu::noinline]] void remember(std::uint32_t linear) {
    if (first_values_.size() == kMostRemembered) {
      block_changed_ = true;
      return;
    }
    remembered_[linear] = true;
    first_values_.push_back({linear, at(linear)});
  }

  ColourTextObserver* observer_ = nullptr;
  std::bitset<kAddressSpaceSize> remembered_;
  std::vector<FirstValue> first_values_;
  bool block_changed_ = false;
};

static_assert(ProgramMemory<Memory>);

}  // namespace quillbox::platform
