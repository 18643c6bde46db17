/*
 * Keeps typed keys in a ring of words inside the BIOS data area. store adds at the tail, take
 * removes at the head, and both step through next_slot; equal offsets mean empty.
 */
#include "platform/bios/data_area.h"
#include "platform/bios/services.h"

namespace quillbox::platform::bios::key_buffer {

std::uint16_t next_slot(std::uint16_t slot) {
  const auto next = static_cast<std::uint16_t>(slot + 2);
  return next >= kKeyBufferLimit ? kKeyBufferFirst : next;
}

bool store(Memory& mem, std::uint16_t key_word) {
  const std::uint16_t tail = mem.read16(kDataSegment, kKeyBufferTail);
  const std::uint16_t next = next_slot(tail);
  // One slot stays free, or a full ring would look empty: 16 slots hold 15 keys. A key that does
  // not fit is refused.
  if (next == mem.read16(kDataSegment, kKeyBufferHead)) return false;
  mem.write16(kDataSegment, tail, key_word);
  mem.write16(kDataSegment, kKeyBufferTail, next);
  return true;
}

std::optional<std::uint16_t> peek(const Memory& mem) {
  const std::uint16_t head = mem.read16(kDataSegment, kKeyBufferHead);
  if (head == mem.read16(kDataSegment, kKeyBufferTail)) return std::nullopt;
  return mem.read16(kDataSegment, head);
}

std::optional<std::uint16_t> take(Memory& mem) {
  const auto key = peek(mem);
  if (key) {
    mem.write16(kDataSegment, kKeyBufferHead, next_slot(mem.read16(kDataSegment, kKeyBufferHead)));
  }
  return key;
}

// Moves only the head; the old words stay in their slots.
void flush(Memory& mem) { mem.write16(kDataSegment, kKeyBufferHead, mem.read16(kDataSegment, kKeyBufferTail)); }

}  // namespace quillbox::platform::bios::key_buffer
