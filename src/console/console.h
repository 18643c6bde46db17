// The console services: text screen, keyboard, clock, sequential files, printer and failure
// traps, the one interface the program uses for them. Screen and keyboard go through the BIOS
// (INT 10h, INT 16h) and screen memory, never through DOS character functions, which a
// pop-up taken at the DOS idle interrupt must not call; files go through the INT 21h handle
// functions; the printer through INT 17h.
//
// The console's own state (cursor, colours, open files, armed trap) lives in a block of the
// program's data segment, so it is swapped with the program.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/state_block.h"
#include "platform/machine.h"

namespace quillbox::console {

using platform::FarPtr;
using platform::Machine;

// A key as poll key gives it: one character, or an extended key known by its scan code.
struct Key {
  bool extended = false;
  std::uint8_t code = 0;  // the character, or the scan code of an extended key
  static Key character(std::uint8_t c) { return {false, c}; }
  static Key scan(std::uint8_t s) { return {true, s}; }
  friend bool operator==(Key, Key) = default;
};

constexpr std::uint8_t kEnter = 13, kEsc = 27, kBackspace = 8, kTab = 9;
constexpr std::uint8_t kScanUp = 0x48, kScanDown = 0x50, kScanPgDn = 0x51;
constexpr std::uint8_t kScanF1 = 0x3B, kScanF5 = 0x3F, kScanF6 = 0x40, kScanF10 = 0x44;

// Every failure of a console service: the current stretch is abandoned and the program's trap
// dispatcher runs the armed trap routine. Files the failing service had open stay open (the trap
// routine closes what it owns); nothing else is half done.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Console {
 public:
  static constexpr std::uint16_t kStateSize = 1024;  // bytes reserved at the state block
  static constexpr int kMaxHandles = 8;               // caller-chosen handles 1..8
  static constexpr int kLeave = -1;                   // a cursor or colour value left out stays

  // The console's state lives at `state` (kStateSize bytes in the program's data segment).
  Console(Machine& m, FarPtr state);

  // Once, at program start: colours 7 on 0, cursor taken from the BIOS, no file open, no trap.
  void initialise();

  // ---- screen ----
  void place_cursor(int row, int column);  // 1-based, 25 x 80; 0 or out of range is a failure
  int cursor_row() const;
  int cursor_column() const;
  void show_cursor();
  void hide_cursor();
  void set_colours(int foreground, int background);  // fg 0-31 (16-31 blinking), bg 0-15 (8-15 as 0-7)
  std::uint8_t attribute() const;                     // what the current colours give
  // Text is code page 437 bytes. A line end goes to column 1 of the next row; rows 1-24 are the
  // text window and a line end on row 24 scrolls them up. Text running past column 80 wraps.
  void print(std::string_view text, bool line_end = false);
  void print_number(long value, bool line_end = false);  // blank or '-', digits, one blank
  void tab_to_column(int column);                         // on the screen line
  void clear_screen();

  // ---- keyboard and clock ----
  std::optional<Key> poll_key();  // never waits; the key is used up
  std::string date_text();        // "mm-dd-yyyy"
  std::string time_text();        // "hh:mm:ss"

  // ---- files by caller-chosen handle (1..kMaxHandles) ----
  void open_for_reading(int handle, std::string_view name);  // the file must exist, and be no device
  void open_for_writing(int handle, std::string_view name);  // creates it, or empties it
  std::string read_item(int handle);
  void write_text(int handle, std::string_view text);  // part of a line
  void write_line(int handle, std::string_view text);  // text, then CR LF
  void file_tab_to_column(int handle, int column);
  bool end_of_file(int handle);
  void close(int handle);  // a file opened for writing gets one 0x1A first
  bool is_open(int handle) const;
  void close_all();  // closes every open file, failures ignored

  // ---- printer ----
  void print_line_on_printer(std::string_view text);  // text, CR, LF to the first printer

  // ---- traps and the end ----
  void arm_trap(std::uint16_t routine);
  std::uint16_t armed_trap() const;
  [[noreturn]] void fail(const std::string& why) const;  // raises a Failure
  [[noreturn]] void end_program(std::uint8_t code = 0);  // closes all files, INT 21h function 4Ch

 private:
  StateBlock block() const { return StateBlock(m_.memory(), state_); }
  std::uint8_t text_attribute() const;
  std::uint8_t active_page() const;
  void set_cursor(int row, int column);  // into the block and the BIOS
  void set_cursor_on(std::uint8_t page, int row, int column);
  void put_bios_cursor_back(std::uint8_t page);
  void screen_line_end(std::uint8_t page);
  void scroll_up(int lines, int last_row);
  // `count` cells at the BIOS cursor, which stays
  void write_at_bios_cursor(std::uint8_t page, std::uint8_t character, std::uint8_t attribute, int count);

  void require_handle(int handle) const;
  void require_mode(int handle, FileMode mode) const;
  std::optional<std::uint8_t> peek_byte(int handle);  // nothing at 0x1A or the end
  void take_byte(int handle);
  std::uint16_t dos_handle(int handle) const;
  bool is_device(std::uint16_t opened);  // a DOS handle on a character device (IOCTL 00h)
  void write_bytes(int handle, std::string_view bytes);
  std::optional<std::string> write_or_report(int handle, std::string_view bytes);  // the failure, if any
  std::optional<std::string> close_or_report(int handle);  // an open handle closed; the failure, if any
  void put_name(std::string_view name);
  void file_call(std::uint8_t function, platform::Regs& r);  // INT 21h with critical errors answered by failing
  void forget_file(int handle);

  Machine& m_;
  FarPtr state_;
};

}  // namespace quillbox::console
