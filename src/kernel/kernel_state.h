// The kernel state record: every variable of the kernel, in its resident part in virtual memory.
// This class is only a view: it holds where the record is and reads and writes it there, field
// by field through the record's layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/image/image_layout.h"
#include "pc/layout.h"
#include "platform/address.h"
#include "platform/memory.h"
#include "platform/record_view.h"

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
  Unused,           // a slot no handler uses; it keeps FilteredDos's where it was
  // The filter calls this entry for the functions it neither refuses nor serves from the pool, so
  // it must be set before the filter is in force.
  FilteredDos,      // the DOS entry the pop-up filter passes calls to
  // Not a handler but the size of the array. Its 14 slots take 38h bytes and end at 0D8h, where
  // in_dos_flag begins; one more handler breaks the offset check below.
  Count
};

// The numbers are stored in the record as they are. Start-up sets ExpandedMemory, and
// prepare_disk_swapping changes it to Disk only after both swap files have been created.
enum class SwapMode : std::uint8_t { None = 0, ExpandedMemory = 1, Disk = 2 };

// A mouse driver's event handler as function 14h exchanges it.
struct MouseHandler {
  FarPtr handler;
  // The events for which the driver calls the handler; with 0 it is not called at all.
  std::uint16_t mask = 0;
};
// Indexes the four mouse slots. Installation puts the LoadTime handler back into the driver and
// stores the one it displaces as Program; Null is the kernel's own do-nothing handler, recorded
// even when no mouse is found.
enum class MouseRecord : std::uint8_t { LoadTime, Interrupted, Program, Null };

constexpr int kHotKeyEntries = 21;
constexpr std::uint16_t kInitialRetryLimit = 9;
constexpr std::uint16_t kUnsetSegment = 0;

#pragma pack(push, 1)
struct HotKeyEntry {
  std::uint16_t shift;
  std::uint8_t scan;
};
struct MouseSlot {
  pc::FarAddress handler;
  std::uint16_t mask;
  pc::Bytes<2> unused;
};
// The record at layout::kState in the kernel's segment.
struct KernelStateLayout {
  // identity
  std::uint16_t own_psp;
  pc::Bytes<18> removal_name;  // name, blank, "$"
  std::uint16_t resident_id;
  pc::Bytes<2> swap_prefix;
  std::uint8_t dos_major;
  pc::Bytes<7> unused_019;
  // activation
  std::array<HotKeyEntry, kHotKeyEntries> hot_keys;
  pc::Bytes<1> unused_05f;
  std::uint16_t hot_keys_in_use;
  // pop-up control
  std::uint8_t popup_request;
  std::uint8_t popup_reason;
  std::uint16_t retry_count;
  std::uint16_t retry_limit;
  std::uint16_t settle_countdown;
  std::uint8_t popup_active;
  std::uint8_t hot_key_popup;
  std::uint16_t busy_popup;
  std::uint8_t idle_popup;
  std::uint8_t disk_busy;
  std::uint8_t installed;
  std::uint8_t removal_request;
  std::uint8_t program_switched_in;
  pc::Bytes<1> unused_073;
  // saved contexts
  std::uint16_t program_data_segment;
  std::uint16_t program_extra_segment;
  std::uint16_t program_stack_segment;
  pc::Bytes<2> unused_07a;
  std::uint32_t program_context;
  std::uint32_t interrupted_context;
  std::uint16_t interrupted_stack_segment;
  std::uint16_t interrupted_stack_pointer;
  std::uint16_t interrupted_flags;
  std::uint16_t interrupted_psp;
  pc::FarAddress interrupted_dta;
  std::uint16_t kernel_stack_pointer;
  pc::Bytes<0x0E> unused_092;
  std::array<pc::FarAddress, static_cast<std::size_t>(Hooked::Count)> previous;
  pc::FarAddress in_dos_flag;
  pc::Bytes<4> unused_0dc;
  // video
  std::uint8_t video_mode;
  std::uint8_t active_page;
  std::uint16_t page_start;
  std::uint8_t cursor_start_line;
  std::uint8_t cursor_end_line;
  std::uint8_t cursor_row;
  std::uint8_t cursor_column;
  std::uint8_t bios_cursor_byte;
  pc::Bytes<1> unused_0e9;
  std::uint16_t video_segment;
  std::uint16_t display_status_port;
  std::uint8_t no_retrace;
  pc::Bytes<1> unused_0ef;
  std::uint16_t screen_buffer_words;
  std::uint16_t screen_buffer_segment;
  std::uint8_t screen_buffer_above_program;
  pc::Bytes<3> unused_0f5;
  // mouse
  std::uint8_t mouse_present;
  pc::Bytes<7> unused_0f9;
  std::array<MouseSlot, 4> mouse;  // by MouseRecord
  // swapping
  std::uint8_t swap_mode;
  std::uint8_t swapping_active;
  std::uint16_t resident_paragraphs;
  std::uint16_t swap_first_segment;
  std::uint16_t ems_handle;
  std::uint16_t ems_pages;
  std::uint16_t ems_frame_segment;
  std::uint16_t ems_free_pages;
  std::uint16_t disk_blocks;
  std::uint16_t disk_remainder;
  std::uint16_t swapped_paragraphs;
  std::uint16_t program_frame_segment;
  pc::Bytes<0x0A> unused_136;
  // pop-up memory pool
  std::uint16_t pool_free;
  std::uint16_t pool_allocated;
  std::uint16_t pool_top;
  std::uint16_t memory_reserve;
  std::uint16_t critical_error;
  std::uint8_t saved_pic_mask;
  pc::Bytes<1> unused_14b;
  pc::Bytes<0xB4> unused_14c;
};
#pragma pack(pop)

// The record fills its reserved space exactly, and the fields that resident code and the removal
// utility reach by address stay where they are.
static_assert(sizeof(KernelStateLayout) == layout::kStateBytes);
static_assert(sizeof(HotKeyEntry) == 3 && sizeof(MouseSlot) == 8);
static_assert(offsetof(KernelStateLayout, removal_name) == 0x002);
static_assert(offsetof(KernelStateLayout, resident_id) == 0x014);
static_assert(offsetof(KernelStateLayout, hot_keys) == 0x020);
static_assert(offsetof(KernelStateLayout, hot_keys_in_use) == 0x060);
static_assert(offsetof(KernelStateLayout, popup_request) == 0x062);
static_assert(offsetof(KernelStateLayout, program_data_segment) == 0x074);
static_assert(offsetof(KernelStateLayout, program_context) == 0x07C);
static_assert(offsetof(KernelStateLayout, interrupted_dta) == 0x08C);
static_assert(offsetof(KernelStateLayout, previous) == 0x0A0);
// Also holds the number of handlers fixed: 0A0h plus 14 times 4 is 0D8h.
static_assert(offsetof(KernelStateLayout, in_dos_flag) == 0x0D8);
static_assert(offsetof(KernelStateLayout, video_mode) == 0x0E0);
static_assert(offsetof(KernelStateLayout, screen_buffer_above_program) == 0x0F4);
static_assert(offsetof(KernelStateLayout, mouse_present) == 0x0F8);
static_assert(offsetof(KernelStateLayout, mouse) == 0x100);
static_assert(offsetof(KernelStateLayout, swap_mode) == 0x120);
static_assert(offsetof(KernelStateLayout, swapped_paragraphs) == 0x132);
static_assert(offsetof(KernelStateLayout, pool_free) == 0x140);

// The settle countdown, in timer ticks. While installation or a return to sleep is under way it
// is about 12 seconds (at 18.2 ticks a second) and hot keys go to the interrupted program as
// ordinary keys; once that is done it is one tick, so the next tick arms the hot key again.
constexpr std::uint16_t kSettleWhileChanging = 218;
constexpr std::uint16_t kSettleWhenDone = 1;

class KernelState {
 public:
  using Layout = KernelStateLayout;

  // The segment must be that of a kernel whose start-up has run; the operations test for segment 0
  // and for an empty own_psp before they rely on the contents.
  KernelState(Memory& mem, std::uint16_t kernel_psp) : record_(mem, FarPtr{kernel_psp, layout::kState}), psp_(kernel_psp) {}

  std::uint16_t segment() const { return psp_; }
  // An address in virtual memory for any offset of the kernel's segment, not just within the
  // record; the fixed texts and file names are reached this way.
  FarPtr at(std::uint16_t offset) const { return FarPtr{psp_, offset}; }

  // Clears the record and gives every variable its initial value.
  void initialise();

  // ---- identity ----
  std::uint16_t own_psp() const { return get(&Layout::own_psp); }
  // A value other than 0 is the mark that start-up ran. Sleep and the two swap preparations give
  // status 14 without it.
  void set_own_psp(std::uint16_t v) { set(&Layout::own_psp, v); }
  // Gives the address rather than a string, because the text ends in "$" for DOS and has no NUL.
  FarPtr removal_name() const { return record_.address(&Layout::removal_name); }
  void set_removal_name(const std::string& name);
  std::int16_t resident_id() const { return static_cast<std::int16_t>(get(&Layout::resident_id)); }
  // The same 16 bits either way: -1 is stored as FFFFh and comes back as -1.
  void set_resident_id(std::int16_t v) { set(&Layout::resident_id, static_cast<std::uint16_t>(v)); }
  std::string swap_prefix() const;
  void set_swap_prefix(const std::string& two);
  std::uint8_t dos_major() const { return get(&Layout::dos_major); }
  void set_dos_major(std::uint8_t v) { set(&Layout::dos_major, v); }

  // ---- activation: hot-key table, entries 1..kHotKeyEntries ----
  std::uint16_t hot_key_shift(int entry) const { return hot_key(entry).shift; }
  std::uint8_t hot_key_scan(int entry) const { return hot_key(entry).scan; }
  // Entries count from 1: entry 1 is written at 020h and entry 21 at 05Ch. Entry 0 must not be
  // used, as the subtraction would turn it into a huge index.
  void set_hot_key(int entry, std::uint16_t shift, std::uint8_t scan) {
    record_.set(&Layout::hot_keys, static_cast<std::size_t>(entry - 1), HotKeyEntry{shift, scan});
  }
  std::uint16_t hot_keys_in_use() const { return get(&Layout::hot_keys_in_use); }
  void set_hot_keys_in_use(std::uint16_t v) { set(&Layout::hot_keys_in_use, v); }

  // ---- pop-up control ----
  bool popup_request() const { return flag(&Layout::popup_request); }
  void set_popup_request(bool v) { set_flag(&Layout::popup_request, v); }
  std::uint8_t popup_reason() const { return get(&Layout::popup_reason); }
  void set_popup_reason(std::uint8_t v) { set(&Layout::popup_reason, v); }
  std::uint16_t retry_count() const { return get(&Layout::retry_count); }
  void set_retry_count(std::uint16_t v) { set(&Layout::retry_count, v); }
  std::uint16_t retry_limit() const { return get(&Layout::retry_limit); }
  void set_retry_limit(std::uint16_t v) { set(&Layout::retry_limit, v); }
  std::uint16_t settle_countdown() const { return get(&Layout::settle_countdown); }
  void set_settle_countdown(std::uint16_t v) { set(&Layout::settle_countdown, v); }
  bool popup_active() const { return flag(&Layout::popup_active); }
  void set_popup_active(bool v) { set_flag(&Layout::popup_active, v); }
  bool hot_key_popup() const { return flag(&Layout::hot_key_popup); }
  void set_hot_key_popup(bool v) { set_flag(&Layout::hot_key_popup, v); }
  bool busy_popup() const { return get(&Layout::busy_popup) != 0; }
  void set_busy_popup(bool v) { set(&Layout::busy_popup, static_cast<std::uint16_t>(v ? 1 : 0)); }
  bool idle_popup() const { return flag(&Layout::idle_popup); }
  void set_idle_popup(bool v) { set_flag(&Layout::idle_popup, v); }
  bool disk_busy() const { return flag(&Layout::disk_busy); }
  void set_disk_busy(bool v) { set_flag(&Layout::disk_busy, v); }
  bool installed() const { return flag(&Layout::installed); }
  // Once this is set, prepare_disk_swapping answers with status -1 and leaves the swap mode as it
  // is.
  void set_installed(bool v) { set_flag(&Layout::installed, v); }
  bool removal_request() const { return flag(&Layout::removal_request); }
  void set_removal_request(bool v) { set_flag(&Layout::removal_request, v); }
  // Set by a pop-up right before it hands the machine to the program, so that the program's
  // parked sleep knows it was resumed by a pop-up.
  bool program_switched_in() const { return flag(&Layout::program_switched_in); }
  void set_program_switched_in(bool v) { set_flag(&Layout::program_switched_in, v); }

  // ---- saved contexts ----
  // The program's segments at its last sleep; its stack pointer and frame are those of the host
  // stack of the program's execution context, which stays parked inside sleep.
  std::uint16_t program_data_segment() const { return get(&Layout::program_data_segment); }
  std::uint16_t program_extra_segment() const { return get(&Layout::program_extra_segment); }
  std::uint16_t program_stack_segment() const { return get(&Layout::program_stack_segment); }
  // Installation passes the same segment three times, since the program's data segment is its
  // stack segment too.
  void set_program_segments(std::uint16_t ds, std::uint16_t es, std::uint16_t ss) {
    set(&Layout::program_data_segment, ds);
    set(&Layout::program_extra_segment, es);
    set(&Layout::program_stack_segment, ss);
  }
  std::uint32_t program_context() const { return get(&Layout::program_context); }
  void set_program_context(std::uint32_t id) { set(&Layout::program_context, id); }
  std::uint32_t interrupted_context() const { return get(&Layout::interrupted_context); }
  void set_interrupted_context(std::uint32_t id) { set(&Layout::interrupted_context, id); }
  std::uint16_t interrupted_stack_segment() const { return get(&Layout::interrupted_stack_segment); }
  std::uint16_t interrupted_stack_pointer() const { return get(&Layout::interrupted_stack_pointer); }
  std::uint16_t interrupted_flags() const { return get(&Layout::interrupted_flags); }
  // Stored together because the three describe one point of interruption; a stack segment with
  // another moment's pointer would be useless.
  void set_interrupted_stack(std::uint16_t ss, std::uint16_t sp, std::uint16_t flags) {
    set(&Layout::interrupted_stack_segment, ss);
    set(&Layout::interrupted_stack_pointer, sp);
    set(&Layout::interrupted_flags, flags);
  }
  std::uint16_t interrupted_psp() const { return get(&Layout::interrupted_psp); }
  void set_interrupted_psp(std::uint16_t v) { set(&Layout::interrupted_psp, v); }
  FarPtr interrupted_dta() const { return record_.get_far(&Layout::interrupted_dta); }
  void set_interrupted_dta(FarPtr p) { record_.set_far(&Layout::interrupted_dta, p); }
  std::uint16_t kernel_stack_pointer() const { return get(&Layout::kernel_stack_pointer); }
  void set_kernel_stack_pointer(std::uint16_t v) { set(&Layout::kernel_stack_pointer, v); }

  FarPtr previous(Hooked h) const { return record_.get_far(&Layout::previous, slot(h)); }
  // Save the old vector before the kernel's entry is put in its place; afterwards the kernel would
  // record itself and chain to itself. Count is no valid argument, as its slot would be the in-DOS
  // flag's address.
  void set_previous(Hooked h, FarPtr p) { record_.set_far(&Layout::previous, slot(h), p); }
  FarPtr in_dos_flag() const { return record_.get_far(&Layout::in_dos_flag); }
  void set_in_dos_flag(FarPtr p) { record_.set_far(&Layout::in_dos_flag, p); }

  // ---- video ----
  std::uint8_t video_mode() const { return get(&Layout::video_mode); }
  void set_video_mode(std::uint8_t v) { set(&Layout::video_mode, v); }
  std::uint8_t active_page() const { return get(&Layout::active_page); }
  void set_active_page(std::uint8_t v) { set(&Layout::active_page, v); }
  std::uint16_t page_start() const { return get(&Layout::page_start); }
  void set_page_start(std::uint16_t v) { set(&Layout::page_start, v); }
  std::uint8_t cursor_start_line() const { return get(&Layout::cursor_start_line); }
  std::uint8_t cursor_end_line() const { return get(&Layout::cursor_end_line); }
  void set_cursor_shape(std::uint8_t start, std::uint8_t end) {
    set(&Layout::cursor_start_line, start);
    set(&Layout::cursor_end_line, end);
  }
  std::uint8_t cursor_row() const { return get(&Layout::cursor_row); }
  std::uint8_t cursor_column() const { return get(&Layout::cursor_column); }
  void set_cursor_position(std::uint8_t row, std::uint8_t column) {
    set(&Layout::cursor_row, row);
    set(&Layout::cursor_column, column);
  }
  std::uint8_t bios_cursor_byte() const { return get(&Layout::bios_cursor_byte); }
  void set_bios_cursor_byte(std::uint8_t v) { set(&Layout::bios_cursor_byte, v); }
  std::uint16_t video_segment() const { return get(&Layout::video_segment); }
  void set_video_segment(std::uint16_t v) { set(&Layout::video_segment, v); }
  std::uint16_t display_status_port() const { return get(&Layout::display_status_port); }
  void set_display_status_port(std::uint16_t v) { set(&Layout::display_status_port, v); }
  bool no_retrace() const { return flag(&Layout::no_retrace); }
  // Start-up and installation only ever switch this on, so an adapter found to be free of snow
  // stays so whatever the program asks.
  void set_no_retrace(bool v) { set_flag(&Layout::no_retrace, v); }
  std::uint16_t screen_buffer_words() const { return get(&Layout::screen_buffer_words); }
  void set_screen_buffer_words(std::uint16_t v) { set(&Layout::screen_buffer_words, v); }
  std::uint16_t screen_buffer_segment() const { return get(&Layout::screen_buffer_segment); }
  // Installation computes this only while it is kUnsetSegment; a segment set earlier is kept.
  void set_screen_buffer_segment(std::uint16_t v) { set(&Layout::screen_buffer_segment, v); }
  bool screen_buffer_above_program() const { return flag(&Layout::screen_buffer_above_program); }
  void set_screen_buffer_above_program(bool v) { set_flag(&Layout::screen_buffer_above_program, v); }

  // ---- mouse ----
  bool mouse_present() const { return flag(&Layout::mouse_present); }
  // Set only if the mouse vector is not null and the driver's reset gives something other than 0
  // in AX.
  void set_mouse_present(bool v) { set_flag(&Layout::mouse_present, v); }
  MouseHandler mouse(MouseRecord which) const;
  void set_mouse(MouseRecord which, MouseHandler h);
  // These 600 bytes lie outside the record, so initialise does not clear them.
  FarPtr mouse_state_buffer() const { return at(layout::kMouseStateBuffer); }

  // ---- swapping ----
  SwapMode swap_mode() const { return static_cast<SwapMode>(get(&Layout::swap_mode)); }
  void set_swap_mode(SwapMode v) { set(&Layout::swap_mode, static_cast<std::uint8_t>(v)); }
  bool swapping_active() const { return flag(&Layout::swapping_active); }
  void set_swapping_active(bool v) { set_flag(&Layout::swapping_active, v); }
  std::uint16_t resident_paragraphs() const { return get(&Layout::resident_paragraphs); }
  void set_resident_paragraphs(std::uint16_t v) { set(&Layout::resident_paragraphs, v); }
  std::uint16_t swap_first_segment() const { return get(&Layout::swap_first_segment); }
  void set_swap_first_segment(std::uint16_t v) { set(&Layout::swap_first_segment, v); }
  std::uint16_t ems_handle() const { return get(&Layout::ems_handle); }
  void set_ems_handle(std::uint16_t v) { set(&Layout::ems_handle, v); }
  std::uint16_t ems_pages() const { return get(&Layout::ems_pages); }
  void set_ems_pages(std::uint16_t v) { set(&Layout::ems_pages, v); }
  std::uint16_t ems_frame_segment() const { return get(&Layout::ems_frame_segment); }
  void set_ems_frame_segment(std::uint16_t v) { set(&Layout::ems_frame_segment, v); }
  std::uint16_t ems_free_pages() const { return get(&Layout::ems_free_pages); }
  void set_ems_free_pages(std::uint16_t v) { set(&Layout::ems_free_pages, v); }
  std::uint16_t disk_blocks() const { return get(&Layout::disk_blocks); }
  void set_disk_blocks(std::uint16_t v) { set(&Layout::disk_blocks, v); }
  std::uint16_t disk_remainder() const { return get(&Layout::disk_remainder); }
  void set_disk_remainder(std::uint16_t v) { set(&Layout::disk_remainder, v); }
  std::uint16_t swapped_paragraphs() const { return get(&Layout::swapped_paragraphs); }
  // The segment the program's layout counts from (its data segment, the swapped region): the
  // kernel's own process header, unless the resident unit was moved to upper memory and left
  // the program where DOS loaded it.
  std::uint16_t program_frame_segment() const { return get(&Layout::program_frame_segment); }
  // A program that stays resident whole in a frame of its own keeps that block besides the
  // kernel's.
  bool keeps_its_own_frame() const { return program_frame_segment() != segment() && !swapping_active(); }
  void set_program_frame_segment(std::uint16_t v) { set(&Layout::program_frame_segment, v); }
  void set_swapped_paragraphs(std::uint16_t v) { set(&Layout::swapped_paragraphs, v); }
  FarPtr interrupted_memory_file() const { return at(layout::kInterruptedMemoryFileName); }
  FarPtr program_image_file() const { return at(layout::kProgramImageFileName); }

  // ---- pop-up memory pool ----
  std::uint16_t pool_free() const { return get(&Layout::pool_free); }
  // In paragraphs of 16 bytes. With the default reserve installation sets 1141h less 1000h, which
  // is 141h or 5136 bytes; a reserve smaller than the data segment gives 0.
  void set_pool_free(std::uint16_t v) { set(&Layout::pool_free, v); }
  std::uint16_t pool_allocated() const { return get(&Layout::pool_allocated); }
  void set_pool_allocated(std::uint16_t v) { set(&Layout::pool_allocated, v); }
  std::uint16_t pool_top() const { return get(&Layout::pool_top); }
  // The segment just above the pool. It stays fixed while blocks are handed out, as each block's
  // address is this less the total allocated.
  void set_pool_top(std::uint16_t v) { set(&Layout::pool_top, v); }
  std::uint16_t memory_reserve() const { return get(&Layout::memory_reserve); }
  // Counts the data segment and the pool together, from the start of the data segment. Change it
  // before installation, which derives the pool and the screen buffer's place from it.
  void set_memory_reserve(std::uint16_t v) { set(&Layout::memory_reserve, v); }

  std::uint16_t critical_error() const { return get(&Layout::critical_error); }
  // 0 means no error since the last DOS call began; the critical-error handler stores
  // write-protect, DOS's error 0, as FFh.
  void set_critical_error(std::uint16_t v) { set(&Layout::critical_error, v); }
  std::uint8_t saved_pic_mask() const { return get(&Layout::saved_pic_mask); }
  void set_saved_pic_mask(std::uint8_t v) { set(&Layout::saved_pic_mask, v); }

 private:
  template <typename T>
  T get(T Layout::*field) const { return record_.get(field); }
  // The type is deduced from the field and from the value, and both must agree. That is why
  // callers cast: a plain "v ? 1 : 0" is an int and would not compile for a 16-bit field.
  template <typename T>
  void set(T Layout::*field, T v) { record_.set(field, v); }
  // Any value but 0 counts as set, while set_flag writes exactly 0 or 1.
  bool flag(std::uint8_t Layout::*field) const { return record_.get(field) != 0; }
  void set_flag(std::uint8_t Layout::*field, bool v) { record_.set(field, static_cast<std::uint8_t>(v ? 1 : 0)); }
  // Gives a copy of the entry; changing it does not reach the table, for which set_hot_key is
  // needed.
  HotKeyEntry hot_key(int entry) const { return record_.get(&Layout::hot_keys, static_cast<std::size_t>(entry - 1)); }
  static std::size_t slot(Hooked h) { return static_cast<std::size_t>(h); }

  platform::RecordView<Layout> record_;
  std::uint16_t psp_;
};

}  // namespace quillbox::kernel
