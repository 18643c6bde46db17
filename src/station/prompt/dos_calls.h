// INT 21h as the command interpreter and the utilities call it. Text and names pass through a
// scratch area in the calling program's own memory, as they would in a real program; nothing is
// kept here between calls but where that area is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/dos_result.h"
#include "platform/machine.h"

namespace quillbox::station {

using platform::FarPtr;
using platform::Machine;
using platform::Regs;

constexpr std::uint16_t kStdout = 1;

using pc::DosResult;

class DosCalls {
 public:
  // scratch: at least kScratchSize bytes of the program's memory for names and text.
  static constexpr std::uint16_t kScratchSize = 256;
  DosCalls(Machine& m, FarPtr scratch) : m_(m), scratch_(scratch) {}

  Machine& machine() { return m_; }

  Regs int21(Regs r);

  // ---- output on handle 1 ----
  void print(std::string_view text);
  void print_line(std::string_view text) { print(std::string(text) + "\r\n"); }
  void print_char(char c);  // function 02h

  // ---- console input ----
  // Function 0Ah into the buffer at `buffer` (max bytes before the CR); returns the line typed.
  // The line the buffer holds from the last call is DOS's template for F1 and F3.
  std::string read_line(FarPtr buffer, std::uint8_t max);
  // Functions 35h and 25h.
  FarPtr vector(std::uint8_t n);
  void set_vector(std::uint8_t n, FarPtr to);

  // ---- files ----
  DosResult open(std::string_view name, std::uint8_t mode = 0);
  DosResult read(std::uint16_t handle, FarPtr to, std::uint16_t count);
  DosResult write(std::uint16_t handle, FarPtr from, std::uint16_t count);
  DosResult seek(std::uint16_t handle, std::uint32_t position);  // from the start
  void close(std::uint16_t handle);

  // ---- directory search into the current transfer area ----
  void set_transfer_area(FarPtr dta);
  DosResult find_first(std::string_view pattern, std::uint16_t attributes);
  DosResult find_next();

  // ---- drives ----
  std::uint8_t current_drive();                            // 0 = A:
  // Function 47h (drive 0 = current, 1 = A:); the path without the leading '\'.
  std::optional<std::string> current_directory(std::uint8_t drive = 0);
  void select_drive(std::uint8_t drive);
  // Free bytes on a drive (0 = default) by function 36h; nullopt for an invalid drive.
  std::optional<std::uint32_t> free_disk_bytes(std::uint8_t drive);

  // ---- memory ----
  DosResult allocate(std::uint16_t paragraphs);  // !ok: value is the error, largest_free() tells more
  std::uint16_t largest_free();                  // function 48h with BX = FFFFh
  DosResult free(std::uint16_t segment);
  DosResult resize(std::uint16_t segment, std::uint16_t paragraphs);

  // ---- processes ----
  // Function 4Bh 00h: `tail` is the command tail without its length byte and CR. The parameter
  // block and the tail are built at `work` (at least 160 bytes).
  DosResult execute(std::string_view program, std::string_view tail, FarPtr work, std::uint16_t psp);
  std::pair<std::uint8_t, std::uint8_t> version();  // major, minor

 private:
  // Copies a name into the scratch area as an ASCIIZ string; DS:DX of r point at it.
  void put_name(Regs& r, std::string_view name);

  Machine& m_;
  FarPtr scratch_;
};

}  // namespace quillbox::station
