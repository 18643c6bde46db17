/*
 * Gives the machine's address space its contents through a table of banks, where each entry points
 * either at the memory's own bytes or at storage a caller supplies. Segmented reads and writes
 * take a direct path while a run stays inside one bank and its segment, and otherwise go in pieces
 * or byte by byte. Block stores tell the observer about bytes landing in colour text and set a
 * change flag only when contents differ. take_change combines that flag with the remembered first
 * values of single bytes and starts the record over.
 */
#include "platform/virtual_pc_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/fault.h"

namespace quillbox::platform {

std::string FarPtr::to_string() const { return hex(segment, 4) + ":" + hex(offset, 4); }

// The width is a minimum: hex(0x1F, 4) gives "001F", while hex(0x12345, 4) keeps all five digits.
std::string hex(unsigned value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", width, value);
  return buf;
}

void machine_fault(const std::string& report) { throw MachineFault(report); }

Memory::Memory() {
  for (std::size_t b = 0; b < kBanks; ++b) banks_[b] = bytes_.data() + b * kMemoryBankSize;
}

void Memory::show_bank(std::uint32_t bank_start, std::uint8_t* storage) {
  std::uint8_t*& bank = banks_[(bank_start & kAddressMask) / kMemoryBankSize];
  if (bank == storage) return;
  // Readers see the new storage at once, so swapping banks counts as a change only if the visible
  // bytes differ. The comparison has to come before the pointer moves.
  block_changed_ = block_changed_ || std::memcmp(bank, storage, kMemoryBankSize) != 0;
  bank = storage;
}

void Memory::show_own_memory(std::uint32_t bank_start) {
  const std::size_t index = (bank_start & kAddressMask) / kMemoryBankSize;
  std::uint8_t* const own = bytes_.data() + index * kMemoryBankSize;
  if (banks_[index] == own) return;
  // The bytes on show are carried over first, so readers find the same contents after the switch
  // and no change needs recording.
  std::memcpy(own, banks_[index], kMemoryBankSize);
  banks_[index] = own;
}

std::uint16_t Memory::read16(std::uint16_t seg, std::uint16_t off) const {
  if (unwrapped_run(seg, off, 2) == 2) return word_at(&at(FarPtr{seg, off}.linear()));  // inside one bank: one look
  // At offset FFFF the high byte comes from offset 0000 of the same segment, not from the next
  // linear address.
  return static_cast<std::uint16_t>(read8(seg, off) | (read8(seg, static_cast<std::uint16_t>(off + 1)) << 8));
}

std::uint32_t Memory::read32(std::uint16_t seg, std::uint16_t off) const {
  // Most dwords (the vector table's far pointers) lie inside one bank and wrap nothing: one look.
  if (unwrapped_run(seg, off, 4) == 4) return dword_at(&at(FarPtr{seg, off}.linear()));
  return read16(seg, off) | (static_cast<std::uint32_t>(read16(seg, static_cast<std::uint16_t>(off + 2))) << 16);
}

void Memory::write16(std::uint16_t seg, std::uint16_t off, std::uint16_t v) {
  const std::uint32_t at = FarPtr{seg, off}.linear();
  // One observed store of two bytes, as a single MOV of a word is one bus cycle on the adapter.
  const std::uint32_t high = FarPtr{seg, static_cast<std::uint16_t>(off + 1)}.linear();
  const auto lo = static_cast<std::uint8_t>(v & 0xFF), hi = static_cast<std::uint8_t>(v >> 8);
  note_store(at, 2);
  store_byte(at, lo);
  store_byte(high, hi);
}

void Memory::write32(std::uint16_t seg, std::uint16_t off, std::uint32_t v) {
  write16(seg, off, static_cast<std::uint16_t>(v & 0xFFFF));
  write16(seg, static_cast<std::uint16_t>(off + 2), static_cast<std::uint16_t>(v >> 16));
}

void Memory::note_byte_stores(std::uint32_t linear, std::uint32_t count) {
  if (observer_ == nullptr) return;
  // Only the part inside the colour text range is reported: a run of 10 bytes that begins 3 before
  // the range counts as 7.
  const std::uint32_t first = std::max(linear, kColourTextStart);
  const std::uint32_t end = std::min(linear + count, kColourTextEnd);
  if (first < end) observer_->on_colour_text_byte_stores(end - first);
}

void Memory::store_run(std::uint32_t linear, const std::uint8_t* from, std::uint32_t count) {
  // Reported before the comparison, so the observer also hears of stores that leave memory as it
  // was. The run must lie within one bank, because the pointer below is used for all of it.
  note_byte_stores(linear, count);
  std::uint8_t* const to = &at(linear);
  if (std::memcmp(to, from, count) == 0) return;
  // Source and target may overlap when copy moves bytes downwards, which memcpy does not allow.
  std::memmove(to, from, count);
  block_changed_ = true;
}

void Memory::read_block(std::uint16_t seg, std::uint16_t off, std::span<std::uint8_t> out) const {
  for (std::size_t done = 0; done < out.size();) {
    const auto at = static_cast<std::uint16_t>(off + done);
    // Each piece stops where the direct path would: 32 bytes from offset FFF0 take at most 16
    // there, then go on at offset 0000.
    const std::uint32_t run = unwrapped_run(seg, at, out.size() - done);
    std::memcpy(out.data() + done, &this->at(FarPtr{seg, at}.linear()), run);
    done += run;
  }
}

std::span<const std::uint8_t> Memory::own_bytes(std::uint16_t seg, std::uint16_t off, std::size_t count) const {
  const std::uint32_t linear = FarPtr{seg, off}.linear();
  // A zero count must leave here, as the last-byte sum below would wrap at address 0. A block
  // passing the segment's end has no contiguous view: at offset FFF0, 16 bytes pass and 17 give an
  // empty span.
  if (count == 0 || count > 0x10000u - off || linear + count > kAddressSpaceSize) return {};
  for (std::uint32_t bank = linear / kMemoryBankSize; bank <= (linear + count - 1) / kMemoryBankSize; ++bank) {
    if (banks_[bank] != bytes_.data() + bank * kMemoryBankSize) return {};
  }
  return {bytes_.data() + linear, count};
}

void Memory::write_block(std::uint16_t seg, std::uint16_t off, std::span<const std::uint8_t> in) {
  for (std::size_t done = 0; done < in.size();) {
    const auto at = static_cast<std::uint16_t>(off + done);
    const std::uint32_t run = unwrapped_run(seg, at, in.size() - done);
    store_run(FarPtr{seg, at}.linear(), in.data() + done, run);
    done += run;
  }
}

void Memory::fill(std::uint16_t seg, std::uint16_t off, std::uint32_t count, std::uint8_t value) {
  std::uint32_t linear = FarPtr{seg, off}.linear();
  while (count > 0) {  // linear addresses: only the end of the address space wraps
    const std::uint32_t run = std::min(count, to_bank_end(linear));
    note_byte_stores(linear, run);
    std::uint8_t* const at = &this->at(linear);
    if (std::any_of(at, at + run, [value](std::uint8_t b) { return b != value; })) {
      std::memset(at, value, run);
      block_changed_ = true;
    }
    count -= run;
    linear = (linear + run) & kAddressMask;
  }
}

void Memory::copy(std::uint32_t to, std::uint32_t from, std::uint32_t count) {
  to &= kAddressMask;
  from &= kAddressMask;
  const bool wraps = to + count > kAddressSpaceSize || from + count > kAddressSpaceSize;
  // A forward byte copy into its own source repeats the bytes ahead of the target; memmove
  // would not, so such a copy and one that wraps keep the byte loop.
  const bool repeats = to > from && to < from + count;
  if (wraps || repeats) {
    for (std::uint32_t i = 0; i < count; ++i) write8(to + i, read8(from + i));
    return;
  }
  while (count > 0) {  // bank by bank on both sides
    const std::uint32_t run = std::min({count, to_bank_end(to), to_bank_end(from)});
    store_run(to, &at(from), run);
    to += run;
    from += run;
    count -= run;
  }
}

bool Memory::take_change() {
  bool changed = block_changed_;
  for (const FirstValue& f : first_values_) {
    // Comparing with the first value means a byte changed and then put back is no change. The loop
    // still runs to the end once a change is found, since every remembered mark must be cleared.
    changed = changed || at(f.linear) != f.value;
    remembered_[f.linear] = false;
  }
  first_values_.clear();
  block_changed_ = false;
  return changed;
}

std::string Memory::read_asciiz(std::uint16_t seg, std::uint16_t off, std::size_t max) const {
  std::string s;
  // Without a terminator the text ends after max bytes.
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
  write8(seg, static_cast<std::uint16_t>(off + text.size()), 0);
}

}  // namespace quillbox::platform
