// The console's state block in the program's data segment: cursor, colours, the armed trap,
// the file table with each file's DOS handle, line column and read-ahead buffer, and the
// buffers DOS calls point at. Nothing of it is kept in host variables.
#pragma once

#include <cstdint>

#include "platform/address.h"
#include "platform/memory.h"

namespace quillbox::console {

using platform::FarPtr;
using platform::Memory;

enum class FileMode : std::uint8_t { Closed = 0, Reading = 1, Writing = 2 };

namespace block {
constexpr std::uint16_t kCursorRow = 0x000;      // word, 1-based
constexpr std::uint16_t kCursorColumn = 0x002;   // word, 1-based
constexpr std::uint16_t kForeground = 0x004;     // word
constexpr std::uint16_t kBackground = 0x006;     // word
constexpr std::uint16_t kArmedTrap = 0x008;      // word, 0 = none
constexpr std::uint16_t kCursorHidden = 0x00A;   // byte
constexpr std::uint16_t kShownShape = 0x00C;     // word: the shape to show again after hiding
constexpr std::uint16_t kCriticalAnswer = 0x00E; // the address of the critical-error answer (code only)
constexpr std::uint16_t kFileTable = 0x010;
constexpr std::uint16_t kFileSlotSize = 0x10;
constexpr std::uint16_t kReadBuffers = 0x090;
constexpr std::uint16_t kReadBufferSize = 0x20;
constexpr std::uint16_t kNameBuffer = 0x190;     // ASCIIZ file name for open and create
constexpr std::uint16_t kNameBufferSize = 0x70;
constexpr std::uint16_t kOutputBuffer = 0x200;   // bytes on their way to a file or the screen
constexpr std::uint16_t kOutputBufferSize = 0x100;
constexpr std::uint16_t kEnd = 0x300;

// Inside a file slot.
constexpr std::uint16_t kSlotDosHandle = 0x0;  // word
constexpr std::uint16_t kSlotMode = 0x2;       // byte, FileMode
constexpr std::uint16_t kSlotReadPos = 0x3;    // byte: next unread byte of the read buffer
constexpr std::uint16_t kSlotReadLength = 0x4; // byte: bytes in the read buffer
constexpr std::uint16_t kSlotColumn = 0x6;     // word: 1-based column of the line being written
}  // namespace block

// Typed access to the block; a view, cheap to make for every call.
class StateBlock {
 public:
  StateBlock(Memory& mem, FarPtr at) : mem_(mem), at_(at) {}

  std::uint16_t segment() const { return at_.segment; }
  std::uint16_t offset_of(std::uint16_t field) const { return static_cast<std::uint16_t>(at_.offset + field); }

  std::uint16_t word(std::uint16_t field) const { return mem_.read16(at_.segment, offset_of(field)); }
  void set_word(std::uint16_t field, std::uint16_t v) { mem_.write16(at_.segment, offset_of(field), v); }
  std::uint8_t byte(std::uint16_t field) const { return mem_.read8(at_.segment, offset_of(field)); }
  void set_byte(std::uint16_t field, std::uint8_t v) { mem_.write8(at_.segment, offset_of(field), v); }

  // The fields of the slot of caller handle 1..8.
  static std::uint16_t slot(int handle, std::uint16_t field) {
    return static_cast<std::uint16_t>(block::kFileTable + (handle - 1) * block::kFileSlotSize + field);
  }
  static std::uint16_t read_buffer(int handle) {
    return static_cast<std::uint16_t>(block::kReadBuffers + (handle - 1) * block::kReadBufferSize);
  }
  FileMode mode(int handle) const { return static_cast<FileMode>(byte(slot(handle, block::kSlotMode))); }

  Memory& memory() const { return mem_; }

 private:
  Memory& mem_;
  FarPtr at_;
};

}  // namespace quillbox::console
