// "quillbox send": a note delivered from the Linux side by the real program on a headless PC,
// through the form as a user fills it in (hot key, fields, F10), so the record is the program's
// own, appended under its lock; nothing here writes a message file.
#pragma once

#include <array>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "station/host/result.h"

namespace quillbox::station {

constexpr int kSent = 0;
constexpr int kNotSent = 1;   // the program refused or failed; its notice is printed
constexpr int kSendBad = 2;   // bad words or values; nothing was tried

struct NoteValues {
  std::string to, from, of, phone;  // UTF-8 as given
  bool urgent = false;
  std::array<bool, 6> boxes{};  // Telephoned, Returned Call, Please Call, Will Call Again, Came By, Wants to See
};

// The script that fills the form with `values` (code page 437 already checked) and presses F10,
// for a PC whose hot key is `hot_key` (a chord such as "alt+q").
std::string note_script(const NoteValues& values, const std::string& hot_key);

// Whether every value can be typed into its field; refused naming the option and the character.
// Only printable code page 437 characters are typed, so no value can press a key.
Result<void> check_values(const NoteValues& values);


int run_send_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& errors);
std::string send_command_help();

}  // namespace quillbox::station
