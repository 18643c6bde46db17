// The kernel state record: every variable of the kernel, in its resident part in virtual memory.
// This class is only a view: it holds where the record is and reads and writes it there.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/image_layout.h"
#include "platform/address.h"
#include "platform/memory.h"

namespace quillbox::kernel {

using platform::FarPtr;
using platform::Memory;

// The interrupts whose previous handlers the kernel keeps, by slot in the record.
enum class Hooked : std::uint8_t {
  Timer,            // 08h
  Keyboard,         // 09h
  Disk,             // 13h
  AbsoluteRead,     // 25h
  AbsoluteWrite,    // 26h
  Idle,             // 28h
  Terminate,        // 20h
  PrintScreen,      // 05h
  Dos,              // 21h while asleep
  KeyboardService,  // 16h
  System,           // 15h
  Kernel,           // 66h
  CriticalError,    // 24h in force before the kernel's own handler
  FilteredDos,      // the DOS entry the pop-up filter passes calls to
  Count
};

enum class SwapMode : std::uint8_t { None = 0, ExpandedMemory = 1, Disk = 2 };

// A mouse driver's event handler as function 14h exchanges it.
struct MouseHandler {
  FarPtr handler;
  std::uint16_t mask = 0;
};
enum class MouseRecord : std::uint8_t { LoadTime, Interrupted, Program, Null };

constexpr int kHotKeyEntries = 21;
constexpr std::uint16_t kInitialRetryLimit = 9;
constexpr std::uint16_t kUnsetSegment = 0;

class KernelState {
 public:
  KernelState(Memory& mem, std::uint16_t kernel_psp) : mem_(mem), psp_(kernel_psp) {}

  std::uint16_t segment() const { return psp_; }
  FarPtr at(std::uint16_t offset) const { return FarPtr{psp_, offset}; }

  // Clears the record and gives every variable its initial value.
  void initialise();

  // ---- identity ----
  std::uint16_t own_psp() const { return word(0x000); }
  void set_own_psp(std::uint16_t v) { set_word(0x000, v); }
  FarPtr removal_name() const { return at(kOffset + 0x002); }  // name, blank, "$"
  void set_removal_name(const std::string& name);
  std::int16_t resident_id() const { return static_cast<std::int16_t>(word(0x014)); }
  void set_resident_id(std::int16_t v) { set_word(0x014, static_cast<std::uint16_t>(v)); }
  std::string swap_prefix() const;
  void set_swap_prefix(const std::string& two);
  std::uint8_t dos_major() const { return byte(0x018); }
  void set_dos_major(std::uint8_t v) { set_byte(0x018, v); }

  // ---- activation: hot-key table, entries 1..kHotKeyEntries ----
  std::uint16_t hot_key_shift(int entry) const { return word(hot_key(entry)); }
  std::uint8_t hot_key_scan(int entry) const { return byte(static_cast<std::uint16_t>(hot_key(entry) + 2)); }
  void set_hot_key(int entry, std::uint16_t shift, std::uint8_t scan) {
    set_word(hot_key(entry), shift);
    set_byte(static_cast<std::uint16_t>(hot_key(entry) + 2), scan);
  }
  std::uint16_t hot_keys_in_use() const { return word(0x060); }
  void set_hot_keys_in_use(std::uint16_t v) { set_word(0x060, v); }

  // ---- pop-up control ----
  bool popup_request() const { return byte(0x062) != 0; }
  void set_popup_request(bool v) { set_byte(0x062, v); }
  std::uint8_t popup_reason() const { return byte(0x063); }
  void set_popup_reason(std::uint8_t v) { set_byte(0x063, v); }
  std::uint16_t retry_count() const { return word(0x064); }
  void set_retry_count(std::uint16_t v) { set_word(0x064, v); }
  std::uint16_t retry_limit() const { return word(0x066); }
  void set_retry_limit(std::uint16_t v) { set_word(0x066, v); }
  std::uint16_t settle_countdown() const { return word(0x068); }
  void set_settle_countdown(std::uint16_t v) { set_word(0x068, v); }
  bool popup_active() const { return byte(0x06A) != 0; }
  void set_popup_active(bool v) { set_byte(0x06A, v); }
  bool hot_key_popup() const { return byte(0x06B) != 0; }
  void set_hot_key_popup(bool v) { set_byte(0x06B, v); }
  bool busy_popup() const { return word(0x06C) != 0; }
  void set_busy_popup(bool v) { set_word(0x06C, v ? 1 : 0); }
  bool idle_popup() const { return byte(0x06E) != 0; }
  void set_idle_popup(bool v) { set_byte(0x06E, v); }
  bool disk_busy() const { return byte(0x06F) != 0; }
  void set_disk_busy(bool v) { set_byte(0x06F, v); }
  bool installed() const { return byte(0x070) != 0; }
  void set_installed(bool v) { set_byte(0x070, v); }
  bool removal_request() const { return byte(0x071) != 0; }
  void set_removal_request(bool v) { set_byte(0x071, v); }
  // Set by a pop-up right before it hands the machine to the program, so that the program's
  // parked sleep knows it was resumed by a pop-up.
  bool program_switched_in() const { return byte(0x072) != 0; }
  void set_program_switched_in(bool v) { set_byte(0x072, v); }

  // ---- saved contexts ----
  // The program's segments at its last sleep; its stack pointer and frame are those of the host
  // stack of the program's execution context, which stays parked inside sleep.
  std::uint16_t program_data_segment() const { return word(0x074); }
  std::uint16_t program_extra_segment() const { return word(0x076); }
  std::uint16_t program_stack_segment() const { return word(0x078); }
  void set_program_segments(std::uint16_t ds, std::uint16_t es, std::uint16_t ss) {
    set_word(0x074, ds);
    set_word(0x076, es);
    set_word(0x078, ss);
  }
  std::uint32_t program_context() const { return dword(0x07C); }
  void set_program_context(std::uint32_t id) { set_dword(0x07C, id); }
  std::uint32_t interrupted_context() const { return dword(0x080); }
  void set_interrupted_context(std::uint32_t id) { set_dword(0x080, id); }
  std::uint16_t interrupted_stack_segment() const { return word(0x084); }
  std::uint16_t interrupted_stack_pointer() const { return word(0x086); }
  std::uint16_t interrupted_flags() const { return word(0x088); }
  void set_interrupted_stack(std::uint16_t ss, std::uint16_t sp, std::uint16_t flags) {
    set_word(0x084, ss);
    set_word(0x086, sp);
    set_word(0x088, flags);
  }
  std::uint16_t interrupted_psp() const { return word(0x08A); }
  void set_interrupted_psp(std::uint16_t v) { set_word(0x08A, v); }
  FarPtr interrupted_dta() const { return far(0x08C); }
  void set_interrupted_dta(FarPtr p) { set_far(0x08C, p); }
  std::uint16_t kernel_stack_pointer() const { return word(0x090); }
  void set_kernel_stack_pointer(std::uint16_t v) { set_word(0x090, v); }

  FarPtr previous(Hooked h) const { return far(previous_slot(h)); }
  void set_previous(Hooked h, FarPtr p) { set_far(previous_slot(h), p); }
  FarPtr in_dos_flag() const { return far(0x0D8); }
  void set_in_dos_flag(FarPtr p) { set_far(0x0D8, p); }

  // ---- video ----
  std::uint8_t video_mode() const { return byte(0x0E0); }
  void set_video_mode(std::uint8_t v) { set_byte(0x0E0, v); }
  std::uint8_t active_page() const { return byte(0x0E1); }
  void set_active_page(std::uint8_t v) { set_byte(0x0E1, v); }
  std::uint16_t page_start() const { return word(0x0E2); }
  void set_page_start(std::uint16_t v) { set_word(0x0E2, v); }
  std::uint8_t cursor_start_line() const { return byte(0x0E4); }
  std::uint8_t cursor_end_line() const { return byte(0x0E5); }
  void set_cursor_shape(std::uint8_t start, std::uint8_t end) {
    set_byte(0x0E4, start);
    set_byte(0x0E5, end);
  }
  std::uint8_t cursor_row() const { return byte(0x0E6); }
  std::uint8_t cursor_column() const { return byte(0x0E7); }
  void set_cursor_position(std::uint8_t row, std::uint8_t column) {
    set_byte(0x0E6, row);
    set_byte(0x0E7, column);
  }
  std::uint8_t bios_cursor_byte() const { return byte(0x0E8); }
  void set_bios_cursor_byte(std::uint8_t v) { set_byte(0x0E8, v); }
  std::uint16_t video_segment() const { return word(0x0EA); }
  void set_video_segment(std::uint16_t v) { set_word(0x0EA, v); }
  std::uint16_t display_status_port() const { return word(0x0EC); }
  void set_display_status_port(std::uint16_t v) { set_word(0x0EC, v); }
  bool no_retrace() const { return byte(0x0EE) != 0; }
  void set_no_retrace(bool v) { set_byte(0x0EE, v); }
  std::uint16_t screen_buffer_words() const { return word(0x0F0); }
  void set_screen_buffer_words(std::uint16_t v) { set_word(0x0F0, v); }
  std::uint16_t screen_buffer_segment() const { return word(0x0F2); }
  void set_screen_buffer_segment(std::uint16_t v) { set_word(0x0F2, v); }
  bool screen_buffer_above_program() const { return byte(0x0F4) != 0; }
  void set_screen_buffer_above_program(bool v) { set_byte(0x0F4, v); }

  // ---- mouse ----
  bool mouse_present() const { return byte(0x0F8) != 0; }
  void set_mouse_present(bool v) { set_byte(0x0F8, v); }
  MouseHandler mouse(MouseRecord which) const;
  void set_mouse(MouseRecord which, MouseHandler h);
  FarPtr mouse_state_buffer() const { return at(layout::kMouseStateBuffer); }

  // ---- swapping ----
  SwapMode swap_mode() const { return static_cast<SwapMode>(byte(0x120)); }
  void set_swap_mode(SwapMode v) { set_byte(0x120, static_cast<std::uint8_t>(v)); }
  bool swapping_active() const { return byte(0x121) != 0; }
  void set_swapping_active(bool v) { set_byte(0x121, v); }
  std::uint16_t resident_paragraphs() const { return word(0x122); }
  void set_resident_paragraphs(std::uint16_t v) { set_word(0x122, v); }
  std::uint16_t swap_first_segment() const { return word(0x124); }
  void set_swap_first_segment(std::uint16_t v) { set_word(0x124, v); }
  std::uint16_t ems_handle() const { return word(0x126); }
  void set_ems_handle(std::uint16_t v) { set_word(0x126, v); }
  std::uint16_t ems_pages() const { return word(0x128); }
  void set_ems_pages(std::uint16_t v) { set_word(0x128, v); }
  std::uint16_t ems_frame_segment() const { return word(0x12A); }
  void set_ems_frame_segment(std::uint16_t v) { set_word(0x12A, v); }
  std::uint16_t ems_free_pages() const { return word(0x12C); }
  void set_ems_free_pages(std::uint16_t v) { set_word(0x12C, v); }
  std::uint16_t disk_blocks() const { return word(0x12E); }
  void set_disk_blocks(std::uint16_t v) { set_word(0x12E, v); }
  std::uint16_t disk_remainder() const { return word(0x130); }
  void set_disk_remainder(std::uint16_t v) { set_word(0x130, v); }
  std::uint16_t swapped_paragraphs() const { return word(0x132); }
  void set_swapped_paragraphs(std::uint16_t v) { set_word(0x132, v); }
  FarPtr interrupted_memory_file() const { return at(layout::kInterruptedMemoryFileName); }
  FarPtr program_image_file() const { return at(layout::kProgramImageFileName); }

  // ---- pop-up memory pool ----
  std::uint16_t pool_free() const { return word(0x140); }
  void set_pool_free(std::uint16_t v) { set_word(0x140, v); }
  std::uint16_t pool_allocated() const { return word(0x142); }
  void set_pool_allocated(std::uint16_t v) { set_word(0x142, v); }
  std::uint16_t pool_top() const { return word(0x144); }
  void set_pool_top(std::uint16_t v) { set_word(0x144, v); }
  std::uint16_t memory_reserve() const { return word(0x146); }
  void set_memory_reserve(std::uint16_t v) { set_word(0x146, v); }

  std::uint16_t critical_error() const { return word(0x148); }
  void set_critical_error(std::uint16_t v) { set_word(0x148, v); }
  std::uint8_t saved_pic_mask() const { return byte(0x14A); }
  void set_saved_pic_mask(std::uint8_t v) { set_byte(0x14A, v); }
  // The handle of a swap file while a transfer has it open (FFFFh: none), so a failure closes it.
  std::uint16_t open_swap_file() const { return word(0x14C); }
  void set_open_swap_file(std::uint16_t v) { set_word(0x14C, v); }

 private:
  static constexpr std::uint16_t kOffset = layout::kState;
  static std::uint16_t hot_key(int entry) { return static_cast<std::uint16_t>(0x020 + 3 * (entry - 1)); }
  static std::uint16_t previous_slot(Hooked h) { return static_cast<std::uint16_t>(0x0A0 + 4 * static_cast<int>(h)); }
  static std::uint16_t mouse_slot(MouseRecord r) { return static_cast<std::uint16_t>(0x100 + 8 * static_cast<int>(r)); }

  std::uint8_t byte(std::uint16_t o) const { return mem_.read8(psp_, static_cast<std::uint16_t>(kOffset + o)); }
  std::uint16_t word(std::uint16_t o) const { return mem_.read16(psp_, static_cast<std::uint16_t>(kOffset + o)); }
  std::uint32_t dword(std::uint16_t o) const { return mem_.read32(psp_, static_cast<std::uint16_t>(kOffset + o)); }
  FarPtr far(std::uint16_t o) const { return mem_.read_far(psp_, static_cast<std::uint16_t>(kOffset + o)); }
  void set_byte(std::uint16_t o, std::uint8_t v) { mem_.write8(psp_, static_cast<std::uint16_t>(kOffset + o), v); }
  void set_byte(std::uint16_t o, bool v) { set_byte(o, static_cast<std::uint8_t>(v ? 1 : 0)); }
  void set_word(std::uint16_t o, std::uint16_t v) { mem_.write16(psp_, static_cast<std::uint16_t>(kOffset + o), v); }
  void set_dword(std::uint16_t o, std::uint32_t v) { mem_.write32(psp_, static_cast<std::uint16_t>(kOffset + o), v); }
  void set_far(std::uint16_t o, FarPtr p) { mem_.write_far(psp_, static_cast<std::uint16_t>(kOffset + o), p); }

  Memory& mem_;
  std::uint16_t psp_;
};

static_assert(0x14E <= layout::kStateBytes);

}  // namespace quillbox::kernel
