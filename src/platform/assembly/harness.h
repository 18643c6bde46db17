// A test's and the station's handle on a running machine: keys in by name or as typed text,
// time on, and the screen, the speaker and the printer read back. Rows and columns are 1-based.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace quillbox::platform {

struct CursorState {
  int row = 1, column = 1;
  bool visible = true;
};

class Harness {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  explicit Harness(Machine& m) : m_(m) {}

  // Presses a chord ("alt+f1", "lshift+rshift+f1", "enter") and runs until idle. An unknown
  // key name throws std::invalid_argument.
  void press(std::string_view chord);
  // Types UTF-8 text one character at a time, running until idle after each; a character
  // that cannot be typed throws std::invalid_argument.
  void type(std::string_view text);
  void ticks(std::uint64_t n) { m_.advance_ticks(n); }

  // The active page as 25 lines of 80 characters, joined by '\n'.
  std::string screen() const;
  std::string row(int r) const;
  std::uint8_t character(int r, int c) const;
  std::uint8_t attribute(int r, int c) const;
  std::string attributes_hex(int r) const;  // "07 07 1F ..."
  CursorState cursor() const;

  std::vector<SpeakerEvent> take_speaker_log() { return m_.pit().take_speaker_log(); }
  // Everything the printer's host file holds, once the printer has written out its buffer; empty
  // without a host file.
  std::string printed() const;

 private:
  std::uint32_t cell(int r, int c) const;
  void send(const std::vector<std::uint8_t>& codes);

  Machine& m_;
};

}  // namespace quillbox::platform
