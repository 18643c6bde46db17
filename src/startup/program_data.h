// The message program's data segment: where every piece of its state lives in virtual memory.
// All routines of the program reach their state through this map and keep nothing in host
// variables, so the state leaves conventional memory whenever the kernel swaps the program out.
#pragma once

#include <array>
#include <cstdint>

#include "console/console.h"
#include "console/variables.h"
#include "platform/memory.h"

namespace quillbox::program {

using console::FlagVar;
using console::StringVar;
using console::WordVar;
using platform::FarPtr;
using platform::Memory;

// Offsets inside the data segment. Each region is sized for what the program keeps there.
namespace layout {
constexpr std::uint16_t kConsoleState = 0x0000;  // console::Console::kStateSize bytes
constexpr std::uint16_t kConfiguration = 0x0400;
constexpr std::uint16_t kFixedTexts = 0x0700;
constexpr std::uint16_t kFormValues = 0x0900;
constexpr std::uint16_t kPopupState = 0x0A00;
constexpr std::uint16_t kSupportState = 0x0B00;
constexpr std::uint16_t kScratch = 0x0C00;  // per-routine working storage, 0x400 bytes
constexpr std::uint16_t kScratchSize = 0x0400;
// The rest, up to the top of the segment, is the program's stack.
constexpr std::uint16_t kStackTop = 0xFFFE;
}  // namespace layout

// String capacities: the widths the screens and files allow.
constexpr std::uint8_t kDirectoryCapacity = 80;
constexpr std::uint8_t kUserNameCapacity = 40;
constexpr std::uint8_t kWordCapacity = 16;
// The hot-key words are kept whole, as they were typed, so the banner can show a wrong one.
constexpr std::uint8_t kHotKeyWordCapacity = 127;

class ProgramData {
 public:
  ProgramData(Memory& mem, std::uint16_t data_segment) : mem_(mem), ds_(data_segment) {}

  std::uint16_t segment() const { return ds_; }
  Memory& memory() const { return mem_; }
  FarPtr at(std::uint16_t offset) const { return FarPtr{ds_, offset}; }
  FarPtr console_state() const { return at(layout::kConsoleState); }

  // ---- configuration record (read once at start-up, never written back) ----
  StringVar swap_directory() const { return str(layout::kConfiguration + 0x000, kDirectoryCapacity); }
  StringVar message_directory() const { return str(layout::kConfiguration + 0x060, kDirectoryCapacity); }
  WordVar main_background() const { return word(layout::kConfiguration + 0x0C0); }
  WordVar reader_background() const { return word(layout::kConfiguration + 0x0C2); }
  StringVar user_name() const { return str(layout::kConfiguration + 0x0C4, kUserNameCapacity); }
  StringVar hot_key_modifier() const { return str(layout::kConfiguration + 0x180, kHotKeyWordCapacity); }
  StringVar hot_key_key() const { return str(layout::kConfiguration + 0x200, kHotKeyWordCapacity); }
  StringVar tune_switch() const { return str(layout::kConfiguration + 0x140, kWordCapacity); }
  WordVar shift_mask() const { return word(layout::kConfiguration + 0x160); }
  WordVar hot_key_code() const { return word(layout::kConfiguration + 0x162); }

  // ---- fixed values set at start-up ----
  StringVar configuration_file_name() const { return str(layout::kFixedTexts + 0x00, 16); }
  StringVar product_name() const { return str(layout::kFixedTexts + 0x20, 16); }
  StringVar version() const { return str(layout::kFixedTexts + 0x40, 8); }
  StringVar subtitle() const { return str(layout::kFixedTexts + 0x50, 40); }
  StringVar maker() const { return str(layout::kFixedTexts + 0x80, 16); }
  WordVar resident_id() const { return word(layout::kFixedTexts + 0xA0); }
  StringVar swap_file_prefix() const { return str(layout::kFixedTexts + 0xA2, 2); }

  // ---- form values ----
  StringVar date_text() const { return str(layout::kFormValues + 0x00, 10); }
  StringVar time_text() const { return str(layout::kFormValues + 0x10, 5); }
  StringVar from() const { return str(layout::kFormValues + 0x18, 34); }
  StringVar of() const { return str(layout::kFormValues + 0x40, 34); }
  StringVar phone() const { return str(layout::kFormValues + 0x68, 15); }
  StringVar urgent() const { return str(layout::kFormValues + 0x80, 2); }
  StringVar box_mark(int i) const { return str(static_cast<std::uint16_t>(layout::kFormValues + 0x84 + 2 * i), 1); }  // i 0..5
  StringVar recipient() const { return str(layout::kFormValues + 0x90, 9); }
  WordVar current_field() const { return word(layout::kFormValues + 0xA0); }

  // ---- pop-up state ----
  FlagVar own_keys_offered() const { return flag(layout::kPopupState + 0x00); }
  FlagVar end_request() const { return flag(layout::kPopupState + 0x01); }
  WordVar sleep_scan() const { return word(layout::kPopupState + 0x02); }
  WordVar sleep_shift() const { return word(layout::kPopupState + 0x04); }
  WordVar sleep_status() const { return word(layout::kPopupState + 0x06); }
  WordVar cursor_page() const { return word(layout::kPopupState + 0x08); }
  WordVar application_row() const { return word(layout::kPopupState + 0x0A); }
  WordVar application_column() const { return word(layout::kPopupState + 0x0C); }
  WordVar cursor_start() const { return word(layout::kPopupState + 0x0E); }
  WordVar cursor_end() const { return word(layout::kPopupState + 0x10); }
  WordVar frame_attribute() const { return word(layout::kPopupState + 0x12); }
  WordVar fill_attribute() const { return word(layout::kPopupState + 0x14); }
  WordVar shadow_attribute() const { return word(layout::kPopupState + 0x16); }
  WordVar title_attribute() const { return word(layout::kPopupState + 0x18); }
  WordVar layout_line() const { return word(layout::kPopupState + 0x1A); }
  WordVar kernel_psp() const { return word(layout::kPopupState + 0x1C); }
  WordVar transfer_buffer_segment() const { return word(layout::kPopupState + 0x1E); }

  // ---- support modules' kept values ----
  WordVar video_segment() const { return word(layout::kSupportState + 0x00); }  // 0 until chosen
  FlagVar no_retrace_wait() const { return flag(layout::kSupportState + 0x02); }
  WordVar critical_error() const { return word(layout::kSupportState + 0x04); }
  WordVar saved_critical_vector_offset() const { return word(layout::kSupportState + 0x06); }
  WordVar saved_critical_vector_segment() const { return word(layout::kSupportState + 0x08); }
  FarPtr transfer_header() const { return at(layout::kSupportState + 0x10); }  // 7 bytes
  FarPtr file_name_buffer() const { return at(layout::kSupportState + 0x20); }  // zero-terminated name
  static constexpr std::uint16_t kFileNameBufferSize = 0xE0;  // to the end of the support state

 private:
  StringVar str(int offset, std::uint8_t capacity) const {
    return StringVar(mem_, at(static_cast<std::uint16_t>(offset)), capacity);
  }
  WordVar word(int offset) const { return WordVar(mem_, at(static_cast<std::uint16_t>(offset))); }
  FlagVar flag(int offset) const { return FlagVar(mem_, at(static_cast<std::uint16_t>(offset))); }

  Memory& mem_;
  std::uint16_t ds_;
};

}  // namespace quillbox::program
