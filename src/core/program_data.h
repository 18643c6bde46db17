// The message program's data segment: where every piece of its state lives in virtual memory.
// All routines of the program reach their state through this map and keep nothing in host
// variables, so the state leaves conventional memory whenever the kernel swaps the program out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/variables.h"
#include "pc/layout.h"
#include "platform/memory.h"
#include "platform/record_view.h"

namespace quillbox::program {

using console::FlagVar;
using console::StringVar;
using console::WordVar;
using platform::FarPtr;
using platform::Memory;

// String capacities: the widths the screens and files allow.
constexpr std::uint8_t kDirectoryCapacity = 80;
constexpr std::uint8_t kUserNameCapacity = 40;
constexpr std::uint8_t kWordCapacity = 16;
// The hot-key words are kept whole, as they were typed, so the banner can show a wrong one.
constexpr std::uint8_t kHotKeyWordCapacity = 127;

// The form's check boxes, and every form value's reset value: blanks as wide as its field.
constexpr int kBoxCount = 6;
// record_lines in the delivery code compares a box mark with its own literal "X", so the two must
// change together. Anything else, the clear blank included, counts as not ticked.
constexpr std::string_view kBoxTicked = "X";
constexpr std::string_view kBoxClear = " ";
// Each count has to fit the capacity of its field in FormValues: 33 blanks in a Text<34>, 15 in a
// Text<15>, and below, 2 in a Text<2> and 8 in a Text<9>.
constexpr std::size_t kFromResetBlanks = 33, kOfResetBlanks = 33, kPhoneResetBlanks = 15;
constexpr std::size_t kUrgentResetBlanks = 2, kRecipientResetBlanks = 8;

template <std::uint8_t N>
using Text = console::CountedText<N>;
using pc::Bytes;

#pragma pack(push, 1)
// The configuration record: read once at start-up, never written back.
struct ConfigurationRecord {
  Text<kDirectoryCapacity> swap_directory;
  // A filler's name gives its own offset in the region. Here 0x51 bytes of text and 0x0F of filler
  // bring message_directory to 0x060. A field that grows must take its bytes from the filler
  // behind it, or everything after it moves.
  Bytes<0x0F> unused_051;
  Text<kDirectoryCapacity> message_directory;
  Bytes<0x0F> unused_0b1;
  // These two words stand at 0x0C0 and 0x0C2, which is why user_name starts at 0x0C4 and not on a
  // multiple of 16 as the other texts of this record do.
  std::uint16_t main_background;
  std::uint16_t reader_background;
  Text<kUserNameCapacity> user_name;
  Bytes<0x13> unused_0ed;
  Bytes<0x40> unused_100;
  Text<kWordCapacity> tune_switch;
  Bytes<0x0F> unused_151;
  std::uint16_t shift_mask;
  std::uint16_t hot_key_code;
  Bytes<0x1C> unused_164;
  // Each hot-key word fills exactly 0x80 bytes, so the two follow each other at 0x180 and 0x200
  // with no filler between them. A larger capacity would need a new layout.
  Text<kHotKeyWordCapacity> hot_key_modifier;
  Text<kHotKeyWordCapacity> hot_key_key;
  Bytes<0x80> unused_280;
};
// Fixed values set at start-up.
struct FixedTexts {
  Text<16> configuration_file_name;
  Bytes<0x0F> unused_11;
  Text<16> product_name;
  Bytes<0x0F> unused_31;
  Text<8> version;
  Bytes<0x07> unused_49;
  Text<40> subtitle;
  Bytes<0x07> unused_79;
  Text<16> maker;
  Bytes<0x0F> unused_91;
  std::uint16_t resident_id;
  Text<2> swap_file_prefix;
  Bytes<0x15B> unused_a5;
};
struct FormValues {
  Text<10> date_text;
  Bytes<5> unused_0b;
  Text<5> time_text;
  Bytes<2> unused_16;
  // With its 11-character caption a full field reaches column 45 of the record, so neither this
  // line nor the one for `of` can spill.
  Text<34> from;
  Bytes<5> unused_3b;
  Text<34> of;
  Bytes<5> unused_63;
  Text<15> phone;
  Bytes<8> unused_78;
  Text<2> urgent;
  Bytes<1> unused_83;
  // Six texts of 2 bytes run from 0x84 up to 0x90, where recipient begins at once.
  std::array<Text<1>, kBoxCount> box_marks;
  // Nine characters are just enough for "everybody", the longest word delivery_name replaces.
  Text<9> recipient;
  Bytes<6> unused_9a;
  std::uint16_t current_field;
  Bytes<0x5E> unused_a2;
};
struct PopupState {
  std::uint8_t own_keys_offered;
  std::uint8_t end_request;
  std::uint16_t sleep_scan;
  std::uint16_t sleep_shift;
  std::uint16_t sleep_status;
  std::uint16_t cursor_page;
  std::uint16_t application_row;
  std::uint16_t application_column;
  std::uint16_t cursor_start;
  std::uint16_t cursor_end;
  std::uint16_t frame_attribute;
  std::uint16_t fill_attribute;
  std::uint16_t shadow_attribute;
  std::uint16_t title_attribute;
  std::uint16_t layout_line;
  std::uint16_t kernel_psp;
  std::uint16_t transfer_buffer_segment;
  std::uint8_t note_kept;  // a send failed: the next pop-up brings its form values back
  Bytes<0xDF> unused_21;
};
// The support routines' kept values.
struct SupportState {
  std::uint16_t video_segment;  // 0 until chosen
  std::uint8_t no_retrace_wait;
  Bytes<1> unused_03;
  std::uint16_t critical_error;
  Bytes<10> unused_06;
  Bytes<7> transfer_header;
  // The file routines' critical-error trap has its entry point here: code, not data, with room
  // for a far jump (5 bytes on a real PC) that nothing else in the segment overlaps. One trap is
  // armed at a time, answering Fail or Ignore.
  Bytes<9> critical_error_entry;
  // 224 bytes, which leaves room for a name of at most 223 characters before its zero.
  Bytes<0xE0> file_name_buffer;  // zero-terminated name
};
// The data segment up to the stack, region by region.
struct DataSegmentLayout {
  console::ConsoleStateLayout console_state;
  // Reserves the console's full state size, so ConsoleStateLayout can grow within it without
  // moving the configuration record.
  Bytes<console::Console::kStateSize - sizeof(console::ConsoleStateLayout)> unused_console;
  ConfigurationRecord configuration;
  FixedTexts fixed_texts;
  FormValues form_values;
  PopupState popup_state;
  SupportState support_state;
  // create_missing_file, for one, lays out a file name, its closing zero and the end-of-file mark
  // here, so the name's length plus 2 must fit in the 0x400 bytes. Contents do not survive another
  // routine that uses the same area.
  Bytes<0x400> scratch;  // per-routine working storage
};
#pragma pack(pop)

static_assert(sizeof(ConfigurationRecord) == 0x300 && sizeof(FixedTexts) == 0x200);
static_assert(sizeof(FormValues) == 0x100 && sizeof(PopupState) == 0x100 && sizeof(SupportState) == 0x100);
static_assert(offsetof(ConfigurationRecord, message_directory) == 0x060);
static_assert(offsetof(ConfigurationRecord, user_name) == 0x0C4);
static_assert(offsetof(ConfigurationRecord, shift_mask) == 0x160);
static_assert(offsetof(ConfigurationRecord, hot_key_modifier) == 0x180 && offsetof(ConfigurationRecord, hot_key_key) == 0x200);
static_assert(offsetof(FixedTexts, resident_id) == 0xA0);
static_assert(offsetof(FormValues, box_marks) == 0x84);
static_assert(offsetof(FormValues, current_field) == 0xA0);
static_assert(offsetof(PopupState, transfer_buffer_segment) == 0x1E);
static_assert(offsetof(SupportState, transfer_header) == 0x10);
static_assert(offsetof(SupportState, critical_error_entry) == 0x17);
static_assert(offsetof(SupportState, file_name_buffer) == 0x20);

// Where the regions lie inside the data segment.
namespace layout {
// The whole map is 0x1000 bytes long, so every offset in it fits 16 bits.
constexpr std::uint16_t kConsoleState = offsetof(DataSegmentLayout, console_state);
constexpr std::uint16_t kConfiguration = offsetof(DataSegmentLayout, configuration);
constexpr std::uint16_t kFixedTexts = offsetof(DataSegmentLayout, fixed_texts);
constexpr std::uint16_t kFormValues = offsetof(DataSegmentLayout, form_values);
constexpr std::uint16_t kPopupState = offsetof(DataSegmentLayout, popup_state);
constexpr std::uint16_t kSupportState = offsetof(DataSegmentLayout, support_state);
constexpr std::uint16_t kScratch = offsetof(DataSegmentLayout, scratch);
constexpr std::uint16_t kScratchSize = sizeof(DataSegmentLayout::scratch);
// The rest, up to the top of the segment, is the program's stack.
constexpr std::uint16_t kStackTop = 0xFFFE;
// Worked out, the regions start at 0x0000 (console), 0x0400 (configuration), 0x0700 (fixed texts),
// 0x0900 (form), 0x0A00 (pop-up), 0x0B00 (support) and 0x0C00 (scratch).
static_assert(kConfiguration == 0x0400 && kFormValues == 0x0900 && kScratch == 0x0C00);
// The stack grows down from kStackTop towards the end of the map at 0x1000. This proves only that
// the map ends below the top; how deep the stack goes is not checked.
static_assert(sizeof(DataSegmentLayout) < kStackTop);
}  // namespace layout

class ProgramData {
 public:
  // Touches no memory, so the object can be made before the segment holds any values. `mem` must
  // outlive it and the variables it hands out.
  ProgramData(Memory& mem, std::uint16_t data_segment) : mem_(mem), ds_(data_segment) {}

  std::uint16_t segment() const { return ds_; }
  Memory& memory() const { return mem_; }
  FarPtr at(std::uint16_t offset) const { return FarPtr{ds_, offset}; }
  // Program builds its console from this address, so its `data` member must stay declared before
  // `console`.
  FarPtr console_state() const { return at(layout::kConsoleState); }

  // ---- configuration record (read once at start-up, never written back) ----
  StringVar swap_directory() const { return var(&Layout::configuration, &ConfigurationRecord::swap_directory); }
  StringVar message_directory() const { return var(&Layout::configuration, &ConfigurationRecord::message_directory); }
  WordVar main_background() const { return var(&Layout::configuration, &ConfigurationRecord::main_background); }
  WordVar reader_background() const { return var(&Layout::configuration, &ConfigurationRecord::reader_background); }
  StringVar user_name() const { return var(&Layout::configuration, &ConfigurationRecord::user_name); }
  StringVar hot_key_modifier() const { return var(&Layout::configuration, &ConfigurationRecord::hot_key_modifier); }
  StringVar hot_key_key() const { return var(&Layout::configuration, &ConfigurationRecord::hot_key_key); }
  StringVar tune_switch() const { return var(&Layout::configuration, &ConfigurationRecord::tune_switch); }
  WordVar shift_mask() const { return var(&Layout::configuration, &ConfigurationRecord::shift_mask); }
  WordVar hot_key_code() const { return var(&Layout::configuration, &ConfigurationRecord::hot_key_code); }

  // ---- fixed values set at start-up ----
  StringVar configuration_file_name() const { return var(&Layout::fixed_texts, &FixedTexts::configuration_file_name); }
  StringVar product_name() const { return var(&Layout::fixed_texts, &FixedTexts::product_name); }
  StringVar version() const { return var(&Layout::fixed_texts, &FixedTexts::version); }
  StringVar subtitle() const { return var(&Layout::fixed_texts, &FixedTexts::subtitle); }
  StringVar maker() const { return var(&Layout::fixed_texts, &FixedTexts::maker); }
  WordVar resident_id() const { return var(&Layout::fixed_texts, &FixedTexts::resident_id); }
  StringVar swap_file_prefix() const { return var(&Layout::fixed_texts, &FixedTexts::swap_file_prefix); }

  // ---- form values ----
  StringVar date_text() const { return var(&Layout::form_values, &FormValues::date_text); }
  StringVar time_text() const { return var(&Layout::form_values, &FormValues::time_text); }
  StringVar from() const { return var(&Layout::form_values, &FormValues::from); }
  StringVar of() const { return var(&Layout::form_values, &FormValues::of); }
  StringVar phone() const { return var(&Layout::form_values, &FormValues::phone); }
  StringVar urgent() const { return var(&Layout::form_values, &FormValues::urgent); }
  // An array element has no member pointer of its own, so var cannot be used and the address is
  // worked out by hand. Box 3 lies at 0x0984 + 3 * 2 = 0x098A. The index is not checked, and 6
  // would already be the start of recipient.
  StringVar box_mark(int i) const {  // i 0..5
    const FarPtr first = address(&Layout::form_values, &FormValues::box_marks);
    return StringVar(mem_, FarPtr{ds_, static_cast<std::uint16_t>(first.offset + i * sizeof(Text<1>))}, 1);
  }
  StringVar recipient() const { return var(&Layout::form_values, &FormValues::recipient); }
  WordVar current_field() const { return var(&Layout::form_values, &FormValues::current_field); }

  // ---- pop-up state ----
  FlagVar own_keys_offered() const { return var(&Layout::popup_state, &PopupState::own_keys_offered); }
  FlagVar end_request() const { return var(&Layout::popup_state, &PopupState::end_request); }
  WordVar sleep_scan() const { return var(&Layout::popup_state, &PopupState::sleep_scan); }
  WordVar sleep_shift() const { return var(&Layout::popup_state, &PopupState::sleep_shift); }
  WordVar sleep_status() const { return var(&Layout::popup_state, &PopupState::sleep_status); }
  WordVar cursor_page() const { return var(&Layout::popup_state, &PopupState::cursor_page); }
  WordVar application_row() const { return var(&Layout::popup_state, &PopupState::application_row); }
  WordVar application_column() const { return var(&Layout::popup_state, &PopupState::application_column); }
  WordVar cursor_start() const { return var(&Layout::popup_state, &PopupState::cursor_start); }
  WordVar cursor_end() const { return var(&Layout::popup_state, &PopupState::cursor_end); }
  WordVar frame_attribute() const { return var(&Layout::popup_state, &PopupState::frame_attribute); }
  WordVar fill_attribute() const { return var(&Layout::popup_state, &PopupState::fill_attribute); }
  WordVar shadow_attribute() const { return var(&Layout::popup_state, &PopupState::shadow_attribute); }
  WordVar title_attribute() const { return var(&Layout::popup_state, &PopupState::title_attribute); }
  WordVar layout_line() const { return var(&Layout::popup_state, &PopupState::layout_line); }
  WordVar kernel_psp() const { return var(&Layout::popup_state, &PopupState::kernel_psp); }
  WordVar transfer_buffer_segment() const { return var(&Layout::popup_state, &PopupState::transfer_buffer_segment); }
  FlagVar note_kept() const { return var(&Layout::popup_state, &PopupState::note_kept); }

  // ---- support modules' kept values ----
  WordVar video_segment() const { return var(&Layout::support_state, &SupportState::video_segment); }
  FlagVar no_retrace_wait() const { return var(&Layout::support_state, &SupportState::no_retrace_wait); }
  WordVar critical_error() const { return var(&Layout::support_state, &SupportState::critical_error); }
  FarPtr critical_error_entry() const { return address(&Layout::support_state, &SupportState::critical_error_entry); }
  FarPtr transfer_header() const { return address(&Layout::support_state, &SupportState::transfer_header); }  // 7 bytes
  FarPtr file_name_buffer() const { return address(&Layout::support_state, &SupportState::file_name_buffer); }
  static constexpr std::uint16_t kFileNameBufferSize = sizeof(SupportState::file_name_buffer);

 private:
  using Layout = DataSegmentLayout;

  // A field of one region, as the typed variable that reads and writes it in memory.
  template <typename Region, typename T>
  FarPtr address(Region Layout::*region, T Region::*field) const {
    // Region offset plus field offset: user_name is 0x0400 + 0x00C4 = 0x04C4.
    return at(static_cast<std::uint16_t>(platform::RecordView<Layout>::offset_of(region) +
                                         platform::RecordView<Region>::offset_of(field)));
  }
  // The compiler picks among the three overloads by the field's type: Text<N> gives a StringVar, a
  // 16-bit field a WordVar, an 8-bit field a FlagVar. N is deduced from the field, so the capacity
  // passed on cannot differ from the layout.
  template <typename Region, std::uint8_t N>
  StringVar var(Region Layout::*region, Text<N> Region::*field) const { return StringVar(mem_, address(region, field), N); }
  template <typename Region>
  WordVar var(Region Layout::*region, std::uint16_t Region::*field) const { return WordVar(mem_, address(region, field)); }
  template <typename Region>
  FlagVar var(Region Layout::*region, std::uint8_t Region::*field) const { return FlagVar(mem_, address(region, field)); }

  // A reference and a segment number are the whole object, so a copy of it reaches the same state.
  Memory& mem_;
  std::uint16_t ds_;
};

}  // namespace quillbox::program
