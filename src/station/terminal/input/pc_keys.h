// Keys from the host terminal as a PC keyboard would send them: set-1 make and break codes with
// the shift state a PC would have. Terminals without key releases give taps, which become the
// modifiers' makes, the key's make and break, and the modifiers' breaks. With the kitty keyboard
// protocol presses and releases arrive as they happen, modifier keys included.
#pragma once

#include <set>
#include <string>

#include "platform/host/keyboard_layout.h"
#include "station/terminal/input/terminal_input.h"

namespace quillbox::station {

class PcKeys {
 public:
  // Modifiers the station holds down for the next key (both Shift keys together, which no
  // terminal can report, or Ctrl and Alt where the terminal swallows them).
  void hold(const std::string& modifier) { held_.insert(modifier); }
  const std::set<std::string>& held() const { return held_; }
  void release_held() { held_.clear(); }

  // The scan codes for one key event; empty when the key has no PC equivalent.
  platform::ScanCodes translate(const HostKey& key);
  // Characters beyond ASCII that code page 437 lacks: no key types them, they were dropped.
  std::size_t untypeable() const { return untypeable_; }

 private:
  platform::ScanCodes tap(const HostKey& key);
  platform::ScanCodes character(const HostKey& key);
  platform::ScanCodes press(const HostKey& key);
  platform::ScanCodes release(const HostKey& key);

  std::set<std::string> held_;
  std::set<std::string> down_;       // modifier keys the terminal reported pressed
  std::set<std::string> synthetic_;  // modifiers pressed on a key's behalf until its release
  std::size_t untypeable_ = 0;
};

}  // namespace quillbox::station
