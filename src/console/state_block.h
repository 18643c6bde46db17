// The console's state block in the program's data segment: cursor, colours, the armed trap,
// the file table with each file's DOS handle, line column and read-ahead buffer, and the
// buffers DOS calls point at. Nothing of it is kept in host variables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/layout.h"
#include "platform/address.h"
#include "platform/memory.h"

namespace quillbox::console {

using platform::FarPtr;
using platform::Memory;

enum class FileMode : std::uint8_t { Closed = 0, Reading = 1, Writing = 2 };

constexpr int kFileSlots = 8;  // caller handles 1..8

#pragma pack(push, 1)
struct FileSlot {
  std::uint16_t dos_handle;
  std::uint8_t mode;          // FileMode
  std::uint8_t read_pos;      // next unread byte of the read buffer
  std::uint8_t read_length;   // bytes in the read buffer
  pc::Bytes<1> unused_05;
  std::uint16_t column;       // 1-based column of the line being written
  pc::Bytes<8> unused_08;
};
struct ConsoleStateLayout {
  std::uint16_t cursor_row;     // 1-based
  std::uint16_t cursor_column;  // 1-based
  std::uint16_t foreground;
  std::uint16_t background;
  std::uint16_t armed_trap;     // 0 = none
  std::uint8_t cursor_hidden;
  pc::Bytes<1> unused_0b;
  std::uint16_t shown_shape;      // the shape to show again after hiding
  pc::Bytes<2> unused_0e;
  std::array<FileSlot, kFileSlots> files;
  std::array<pc::Bytes<0x20>, kFileSlots> read_buffers;
  pc::Bytes<0x70> name_buffer;     // ASCIIZ file name for open and create
  pc::Bytes<0x100> output_buffer;  // bytes on their way to a file or the screen
  // The critical-error answer's code (on a real PC a far jump to its entry stub).
  pc::Bytes<0x10> critical_answer;
};
#pragma pack(pop)

static_assert(sizeof(FileSlot) == 0x10);
static_assert(sizeof(ConsoleStateLayout) == 0x310);
static_assert(offsetof(ConsoleStateLayout, files) == 0x010);
static_assert(offsetof(ConsoleStateLayout, read_buffers) == 0x090);
static_assert(offsetof(ConsoleStateLayout, name_buffer) == 0x190);
static_assert(offsetof(ConsoleStateLayout, output_buffer) == 0x200);
static_assert(offsetof(ConsoleStateLayout, critical_answer) == 0x300);

// The fields by offset, for the block's word and byte accessors.
namespace block {
constexpr std::uint16_t kCursorRow = offsetof(ConsoleStateLayout, cursor_row);
constexpr std::uint16_t kCursorColumn = offsetof(ConsoleStateLayout, cursor_column);
constexpr std::uint16_t kForeground = offsetof(ConsoleStateLayout, foreground);
constexpr std::uint16_t kBackground = offsetof(ConsoleStateLayout, background);
constexpr std::uint16_t kArmedTrap = offsetof(ConsoleStateLayout, armed_trap);
constexpr std::uint16_t kCursorHidden = offsetof(ConsoleStateLayout, cursor_hidden);
constexpr std::uint16_t kShownShape = offsetof(ConsoleStateLayout, shown_shape);
constexpr std::uint16_t kCriticalAnswer = offsetof(ConsoleStateLayout, critical_answer);
constexpr std::uint16_t kFileTable = offsetof(ConsoleStateLayout, files);
constexpr std::uint16_t kFileSlotSize = sizeof(FileSlot);
constexpr std::uint16_t kReadBuffers = offsetof(ConsoleStateLayout, read_buffers);
constexpr std::uint16_t kReadBufferSize = sizeof(ConsoleStateLayout::read_buffers[0]);
constexpr std::uint16_t kNameBuffer = offsetof(ConsoleStateLayout, name_buffer);
constexpr std::uint16_t kNameBufferSize = sizeof(ConsoleStateLayout::name_buffer);
constexpr std::uint16_t kOutputBuffer = offsetof(ConsoleStateLayout, output_buffer);
constexpr std::uint16_t kOutputBufferSize = sizeof(ConsoleStateLayout::output_buffer);
constexpr std::uint16_t kEnd = sizeof(ConsoleStateLayout);

// Inside a file slot.
constexpr std::uint16_t kSlotDosHandle = offsetof(FileSlot, dos_handle);
constexpr std::uint16_t kSlotMode = offsetof(FileSlot, mode);
constexpr std::uint16_t kSlotReadPos = offsetof(FileSlot, read_pos);
constexpr std::uint16_t kSlotReadLength = offsetof(FileSlot, read_length);
constexpr std::uint16_t kSlotColumn = offsetof(FileSlot, column);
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
