#include "station/terminal/input/pc_keys.h"

#include <vector>

namespace quillbox::station {

namespace {

using platform::ScanCodes;

bool is_modifier(const std::string& name) {
  return name == "lshift" || name == "rshift" || name == "ctrl" || name == "rctrl" || name == "alt" ||
         name == "ralt";
}

void append(ScanCodes& out, const ScanCodes& codes) { out.insert(out.end(), codes.begin(), codes.end()); }

void append_press(ScanCodes& out, const std::string& name) {
  if (const auto k = platform::key_codes(name)) append(out, k->press);
}

void append_release(ScanCodes& out, const std::string& name) {
  if (const auto k = platform::key_codes(name)) append(out, k->release);
}

// The modifiers a key event asks for, in the order a typist presses them.
std::vector<std::string> wanted_modifiers(const HostKey& key, const std::set<std::string>& held) {
  std::vector<std::string> mods;
  for (const char* m : {"ctrl", "alt", "lshift", "rshift"}) {
    if (held.count(m)) mods.emplace_back(m);
  }
  const bool shift_held = held.count("lshift") || held.count("rshift");
  if (key.ctrl && !held.count("ctrl")) mods.insert(mods.begin(), "ctrl");
  if (key.alt && !held.count("alt")) mods.insert(mods.begin() + (key.ctrl ? 1 : 0), "alt");
  if (key.shift && !shift_held) mods.emplace_back("lshift");
  return mods;
}

}  // namespace

ScanCodes PcKeys::translate(const HostKey& key) {
  if (key.text != 0) return character(key);
  if (!platform::key_codes(key.name)) return {};
  switch (key.event) {
    case HostKey::Event::Tap: return tap(key);
    case HostKey::Event::Press: return press(key);
    case HostKey::Event::Release: return release(key);
  }
  return {};
}

// A character beyond ASCII is typed as a DOS user types it: Alt held and its code page 437 code
// on the numeric keypad. Its release (kitty protocol) has nothing left to do.
ScanCodes PcKeys::character(const HostKey& key) {
  if (key.event == HostKey::Event::Release) return {};
  held_.clear();
  const auto codes = platform::character_codes(key.text);
  if (!codes) {
    ++untypeable_;
    return {};
  }
  return *codes;
}

ScanCodes PcKeys::tap(const HostKey& key) {
  ScanCodes out;
  if (is_modifier(key.name)) return out;  // a lone modifier tap means nothing on a PC
  const auto mods = wanted_modifiers(key, held_);
  for (const auto& m : mods) append_press(out, m);
  append_press(out, key.name);
  append_release(out, key.name);
  for (auto it = mods.rbegin(); it != mods.rend(); ++it) append_release(out, *it);
  held_.clear();
  return out;
}

ScanCodes PcKeys::press(const HostKey& key) {
  ScanCodes out;
  if (is_modifier(key.name)) {
    down_.insert(key.name);
    append_press(out, key.name);
    return out;
  }
  // A modifier the event carries but whose own key the terminal did not report.
  HostKey missing = key;
  missing.shift = key.shift && !down_.count("lshift") && !down_.count("rshift");
  missing.ctrl = key.ctrl && !down_.count("ctrl") && !down_.count("rctrl");
  missing.alt = key.alt && !down_.count("alt") && !down_.count("ralt");
  for (const auto& m : wanted_modifiers(missing, held_)) {
    if (down_.count(m)) continue;
    synthetic_.insert(m);
    append_press(out, m);
  }
  append_press(out, key.name);
  return out;
}

ScanCodes PcKeys::release(const HostKey& key) {
  ScanCodes out;
  if (is_modifier(key.name)) {
    down_.erase(key.name);
    append_release(out, key.name);
    return out;
  }
  append_release(out, key.name);
  for (const auto& m : synthetic_) append_release(out, m);
  synthetic_.clear();
  held_.clear();
  return out;
}

}  // namespace quillbox::station
