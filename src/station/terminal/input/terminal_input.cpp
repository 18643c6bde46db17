/*
 * Turns raw terminal bytes into key events. feed appends to pending_ and has parse take one event
 * at a time off the front; parse goes by the first bytes to choose between plain characters,
 * UTF-8, CSI, SS3 and Alt-prefixed keys. Throughout, nullopt means the bytes stay until more
 * arrive, while an empty list means they are consumed and give no key. A lone ESC cannot be
 * decided from the bytes alone, so it stays pending until flush_pending_escape is called. Keys
 * from CSI sequences are marked as presses or releases only after set_kitty_protocol has switched
 * that on.
 */
#include "station/terminal/input/terminal_input.h"

#include <cctype>
#include <cstdlib>
#include <map>

#include "platform/host/cp437.h"

namespace quillbox::station {

namespace {

constexpr char kEsc = '\x1b';

HostKey named(std::string name) { return HostKey{std::move(name)}; }

HostKey text_key(char32_t c) {
  HostKey k;
  k.text = c;
  return k;
}

// The length of a UTF-8 sequence from its first byte; 0 for a byte that cannot start one.
std::size_t utf8_length(unsigned char lead) {
  // 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 would go past U+10FFFF,
  // hence the limits 0xC2 and 0xF4.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Kitty's codes for keys without text sit in this private-use block.
constexpr int kModifyOtherKeysPrefix = 27;
// U+E000 to U+F8FF. parse_csi looks codes in this range up by name instead of passing them on as
// typed characters.
constexpr int kKittyFunctionKeysFirst = 57344, kKittyFunctionKeysLast = 63743;

// The modifier parameter of xterm and kitty sequences: 1 + shift(1) + alt(2) + ctrl(4) (+ meta 8).
void apply_modifiers(HostKey& k, int param) {
  // A missing parameter arrives as 0 and counts as no modifiers. A parameter of 6 gives bits 5:
  // shift and ctrl.
  const int bits = param > 0 ? param - 1 : 0;
  // The flags are only ever added to, so a shift that key_for_character found from the character
  // itself survives a parameter that lacks it.
  k.shift = k.shift || (bits & 1);
  k.alt = k.alt || (bits & 2);
  k.ctrl = k.ctrl || (bits & 4);
}

// Final bytes of CSI sequences for cursor keys and F1-F4.
std::optional<std::string> letter_key(char final) {
  switch (final) {
    case 'A': return "up";
    case 'B': return "down";
    case 'C': return "right";
    case 'D': return "left";
    case 'H': return "home";
    case 'F': return "end";
    case 'P': return "f1";
    case 'Q': return "f2";
    case 'R': return "f3";
    case 'S': return "f4";
    default: return std::nullopt;
  }
}

// CSI n ~ keys.
std::optional<std::string> tilde_key(int n) {
  // The numbers have gaps (16 and 22, for example); those give nullopt, and parse_csi then
  // swallows the sequence. Home and end each have two numbers, as terminals differ.
  static const std::map<int, std::string> keys = {
      {1, "home"}, {2, "ins"},  {3, "del"},  {4, "end"},  {5, "pgup"}, {6, "pgdn"}, {7, "home"}, {8, "end"},
      {11, "f1"},  {12, "f2"},  {13, "f3"},  {14, "f4"},  {15, "f5"},  {17, "f6"},  {18, "f7"}, {19, "f8"},
      {20, "f9"},  {21, "f10"}, {23, "f11"}, {24, "f12"}};
  const auto it = keys.find(n);
  if (it == keys.end()) return std::nullopt;
  return it->second;
}

// Kitty keyboard protocol key codes: Unicode for text keys, private-use codes for the rest.
std::optional<std::string> kitty_key(int code) {
  // The codes from 57399 on get the same names as the main digit and enter keys, so later code
  // cannot tell the two apart.
  static const std::map<int, std::string> keys = {
      {9, "tab"},        {13, "enter"},     {27, "esc"},       {127, "backspace"}, {32, "space"},
      {57441, "lshift"}, {57447, "rshift"}, {57442, "ctrl"},   {57448, "rctrl"},   {57443, "alt"},
      {57449, "ralt"},   {57348, "ins"},    {57349, "del"},    {57350, "left"},    {57351, "right"},
      {57352, "up"},     {57353, "down"},   {57354, "pgup"},   {57355, "pgdn"},    {57356, "home"},
      {57357, "end"},    {57364, "f1"},     {57365, "f2"},     {57366, "f3"},      {57367, "f4"},
      {57368, "f5"},     {57369, "f6"},     {57370, "f7"},     {57371, "f8"},      {57372, "f9"},
      {57373, "f10"},    {57374, "f11"},    {57375, "f12"},    {57399, "0"},       {57400, "1"},
      {57401, "2"},      {57402, "3"},      {57403, "4"},      {57404, "5"},       {57405, "6"},
      {57406, "7"},      {57407, "8"},      {57408, "9"},      {57414, "enter"}};
  const auto it = keys.find(code);
  if (it != keys.end()) return it->second;
  if (code > 32 && code < 127) {
    // Only the name is kept. Any shift found here is dropped, because parse_csi takes the
    // modifiers from the sequence's own parameter.
    HostKey k = key_for_character(static_cast<unsigned char>(code));
    return k.name;
  }
  return std::nullopt;
}

// Empty fields count as 0 and keep their place: "1;;3" gives 1, 0, 3.
std::vector<int> split_numbers(const std::string& s, char sep) {
  std::vector<int> out;
  std::size_t start = 0;
  // The bound includes s.size(), so a trailing separator still yields its last empty field ("5;"
  // gives 5, 0) and an empty string gives a single 0.
  while (start <= s.size()) {
    const std::size_t end = s.find(sep, start);
    const std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    out.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

HostKey key_for_character(unsigned char c) {
  // These tests must come before the Ctrl range below: 8, 9, 10 and 13 lie within 1 to 26 and
  // would otherwise become Ctrl with h, i, j and m.
  if (c == 13 || c == 10) return named("enter");
  if (c == 9) return named("tab");
  if (c == 8 || c == 127) return named("backspace");
  if (c == ' ') return named("space");
  if (c >= 1 && c <= 26) {  // Ctrl and a letter
    // Byte 3 becomes 'a' + 2, which is "c" with ctrl set.
    HostKey k = named(std::string(1, static_cast<char>('a' + c - 1)));
    k.ctrl = true;
    return k;
  }
  if (std::isupper(c)) {
    HostKey k = named(std::string(1, static_cast<char>(std::tolower(c))));
    k.shift = true;
    return k;
  }
  // Shifted punctuation and digits of a US keyboard are named by their unshifted key.
  static const std::string shifted = "!@#$%^&*()_+{}|:\"<>?~";
  // Paired with the string above by position, so both must keep the same length and order: '{' is
  // at index 12 in one and '[' at index 12 in the other.
  static const std::string plain = "1234567890-=[]\\;',./`";
  const auto pos = shifted.find(static_cast<char>(c));
  if (pos != std::string::npos) {
    HostKey k = named(std::string(1, plain[pos]));
    k.shift = true;
    return k;
  }
  return named(std::string(1, static_cast<char>(c)));
}

std::vector<HostKey> TerminalInput::feed(const std::string& bytes) {
  pending_ += bytes;
  std::vector<HostKey> keys;
  while (!pending_.empty()) {
    std::size_t used = 0;
    // Every path that returns a list also sets used to at least 1; without that this loop would
    // never end. On nullopt the tail stays in pending_ and is parsed again from its start with the
    // next bytes.
    const auto parsed = parse(used);
    if (!parsed) break;
    keys.insert(keys.end(), parsed->begin(), parsed->end());
    pending_.erase(0, used);
  }
  return keys;
}

std::vector<HostKey> TerminalInput::flush_pending_escape() {
  std::vector<HostKey> keys;
  // Only a single ESC byte counts as the key. A longer remainder, such as ESC [ 1, is dropped
  // whole.
  if (pending_ == std::string(1, kEsc)) {
    keys.push_back(named("esc"));
    pending_.clear();
  } else if (!pending_.empty()) {
    // An unfinished sequence that never completed: give up on it rather than stall input.
    pending_.clear();
  }
  return keys;
}

std::optional<std::vector<HostKey>> TerminalInput::parse(std::size_t& used) const {
  const unsigned char c = static_cast<unsigned char>(pending_[0]);
  if (c != kEsc) {
    used = 1;
    if (c >= 0x80) return parse_utf8(used);
    // Tested here because 0x1D is beyond the Ctrl letters, and key_for_character would name it by
    // the raw control byte.
    if (c == 0x1D) return std::vector<HostKey>{named("station")};  // Ctrl-]: the station's own key
    // Terminals send a zero byte for Ctrl-Space.
    if (c == 0) {
      HostKey k = named("space");
      k.ctrl = true;
      return std::vector<HostKey>{k};
    }
    return std::vector<HostKey>{key_for_character(c)};
  }
  // More bytes may still turn this into a sequence or an Alt key, so it is left for the next feed
  // or for flush_pending_escape.
  if (pending_.size() < 2) return std::nullopt;
  if (pending_[1] == '[') return parse_csi(used);
  if (pending_[1] == 'O') return parse_ss3(used);
  // ESC followed by a key: Alt held with that key.
  std::string rest = pending_.substr(1);
  // The bytes after ESC are parsed by a parser of their own, as if the ESC were not there, and its
  // keys then get alt. ESC a gives inner 1, used 2 and "a" with alt. If the rest is incomplete,
  // the ESC stays pending with it.
  std::size_t inner = 0;
  TerminalInput sub;
  sub.pending_ = rest;
  // Handed on so that a CSI sequence behind the ESC is still marked as a press or release.
  sub.kitty_ = kitty_;
  auto keys = sub.parse(inner);
  if (!keys) return std::nullopt;
  used = 1 + inner;
  for (auto& k : *keys) k.alt = true;
  if (keys->empty()) return keys;
  if (rest[0] == kEsc) return std::vector<HostKey>{named("esc"), keys->front()};
  return keys;
}

std::optional<std::vector<HostKey>> TerminalInput::parse_utf8(std::size_t& used) const {
  const std::size_t length = utf8_length(static_cast<unsigned char>(pending_[0]));
  used = 1;
  if (length == 0) return std::vector<HostKey>{};  // not text: nothing to type
  if (pending_.size() < length) return std::nullopt;
  const auto decoded = platform::utf8_decode(std::string_view(pending_).substr(0, length));
  // used is still 1 here, so only the lead byte is dropped and the bytes after it are parsed
  // afresh. An ordinary character following a broken sequence is not lost with it.
  if (!decoded || decoded->size() != 1) return std::vector<HostKey>{};
  used = length;
  return std::vector<HostKey>{text_key((*decoded)[0])};
}

std::optional<std::vector<HostKey>> TerminalInput::parse_ss3(std::size_t& used) const {
  if (pending_.size() < 3) return std::nullopt;
  // These sequences are three bytes long, as in ESC O P for f1. One with an unknown last byte is
  // consumed too, so that its letters are not typed.
  used = 3;
  const auto name = letter_key(pending_[2]);
  if (!name) return std::vector<HostKey>{};
  return std::vector<HostKey>{named(*name)};
}

std::optional<std::vector<HostKey>> TerminalInput::parse_csi(std::size_t& used) const {
  // CSI parameters are digits, ';', ':', '?', '>' ; the final byte is 0x40-0x7E.
  std::size_t i = 2;
  while (i < pending_.size() && !(pending_[i] >= 0x40 && pending_[i] <= 0x7E)) ++i;
  if (i >= pending_.size()) return std::nullopt;
  // Set before the sequence is understood, so that an unknown one is skipped whole instead of
  // leaking its parameters as typed keys.
  used = i + 1;
  const char final = pending_[i];
  const std::string params = pending_.substr(2, i - 2);
  if (!params.empty() && (params[0] == '?' || params[0] == '>')) {  // replies to queries
    // Only noted here, in a mutable member as parsing is const; kitty_ itself does not change
    // until the caller sets it.
    if (params[0] == '?' && final == 'u') kitty_confirmed_ = true;
    return std::vector<HostKey>{};
  }

  const auto fields = split_numbers(params, ';');
  // Reads one number by field (split at ';') and part within it (split at ':'), with 0 for what is
  // absent. For "97;5:3", field 1 has part 0 = 5, the modifiers, and part 1 = 3, the event.
  auto sub = [&](std::size_t field, std::size_t part) {
    if (field >= fields.size()) return 0;
    std::string f;
    std::size_t start = 0;
    // Each find succeeds, since field is below the number of fields and so that many separators
    // exist.
    for (std::size_t n = 0; n < field; ++n) start = params.find(';', start) + 1;
    const std::size_t end = params.find(';', start);
    f = params.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const auto parts = split_numbers(f, ':');
    return part < parts.size() ? parts[part] : 0;
  };

  int code = sub(0, 0);
  int modifiers = sub(1, 0);
  HostKey k;
  if (final == '~' && code == kModifyOtherKeysPrefix) {  // xterm's modifyOtherKeys: CSI 27 ; mods ; char ~
    code = sub(2, 0);
    if (code <= 0) return std::vector<HostKey>{};
    k = code < 0x80 ? key_for_character(static_cast<unsigned char>(code)) : text_key(static_cast<char32_t>(code));
  } else if (final == 'u' && code >= 0x80 && (code < kKittyFunctionKeysFirst || code > kKittyFunctionKeysLast)) {
    // A kitty code beyond ASCII is the character itself: 233 becomes text U+00E9 with an empty
    // name.
    k = text_key(static_cast<char32_t>(code));
  } else {
    // With a letter as final byte the first number is not used: "1;5A" is up, and the 5 adds ctrl.
    const std::optional<std::string> name =
        final == '~' ? tilde_key(code) : final == 'u' ? kitty_key(code) : letter_key(final);
    if (!name) return std::vector<HostKey>{};
    k = named(*name);
  }
  apply_modifiers(k, modifiers);
  // Event type 3 is a release. Type 1 (press), type 2 (repeat) and a missing type all count as
  // presses.
  if (kitty_) k.event = sub(1, 1) == 3 ? HostKey::Event::Release : HostKey::Event::Press;
  // A kitty report of a modifier key carries that modifier in its own state; it is the key itself.
  if (k.name == "lshift" || k.name == "rshift") k.shift = false;
  if (k.name == "ctrl" || k.name == "rctrl") k.ctrl = false;
  if (k.name == "alt" || k.name == "ralt") k.alt = false;
  return std::vector<HostKey>{k};
}

}  // namespace quillbox::station
