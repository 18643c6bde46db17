// Keys from a host terminal. Bytes from xterm, tmux and terminals that speak the kitty keyboard
// protocol become key events with their modifiers; with the kitty protocol the events carry real
// releases, and modifier keys (both Shift keys apart) arrive as keys of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillbox::station {

struct HostKey {
  enum class Event { Tap, Press, Release };  // Tap: a terminal without releases reported it
  // Key names as the keyboard layout knows them: "a".."z", "0".."9", "f1".."f12", "enter", "esc",
  // "tab", "backspace", "space", "up", "down", "left", "right", "home", "end", "pgup", "pgdn",
  // "ins", "del", "lshift", "rshift", "ctrl", "rctrl", "alt", "ralt", or a punctuation character.
  std::string name;
  // A character beyond ASCII the terminal sent as text (UTF-8, or a kitty key code); name is empty.
  char32_t text = 0;
  bool shift = false, ctrl = false, alt = false;
  Event event = Event::Tap;
  friend bool operator==(const HostKey&, const HostKey&) = default;
};

class TerminalInput {
 public:
  // Feeds bytes as they arrive; returns the keys they complete.
  std::vector<HostKey> feed(const std::string& bytes);
  // A lone ESC is only a key once no sequence followed it in time: the caller calls this after a
  // short quiet spell.
  std::vector<HostKey> flush_pending_escape();
  bool has_pending() const { return !pending_.empty(); }
  // Once the terminal has confirmed the kitty keyboard protocol, every sequence is a press or a
  // release; before that, keys are taps.
  void set_kitty_protocol(bool on) { kitty_ = on; }
  bool kitty_protocol() const { return kitty_; }
  // The terminal's answer to the protocol query (CSI ? flags u) seen in the input.
  bool kitty_confirmed() const { return kitty_confirmed_; }

 private:
  // Parses one event at the start of pending_; nullopt when more bytes are needed. `used` is set
  // to the bytes consumed (also for sequences that give no key).
  std::optional<std::vector<HostKey>> parse(std::size_t& used) const;
  std::optional<std::vector<HostKey>> parse_csi(std::size_t& used) const;
  std::optional<std::vector<HostKey>> parse_ss3(std::size_t& used) const;
  std::optional<std::vector<HostKey>> parse_utf8(std::size_t& used) const;
  std::string pending_;
  bool kitty_ = false;
  mutable bool kitty_confirmed_ = false;
};

// The character a plain key stands for: "a" -> 'a', "space" -> ' ', "enter" -> 13; nullopt else.
HostKey key_for_character(unsigned char c);

}  // namespace quillbox::station
