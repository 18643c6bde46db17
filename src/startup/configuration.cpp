/*
 * Reads the configuration file into the program's data segment, then turns its hot-key words into
 * a shift mask and a key code. The three functions that take the program run in a fixed order:
 * read_configuration stores the words as typed, normalise_configuration rewrites three of them in
 * place, and work_out_hot_key_code looks up the result. The lookups match upper-case modifiers and
 * function keys only, so they depend on the normalising step. The remaining helpers work on words
 * alone, apart from the one that reads a colour item.
 */
#include "startup/configuration.h"

#include <array>
#include <charconv>

#include "core/failure_traps.h"
#include "core/file_handles.h"
#include "core/program.h"
#include "delivery/dos_devices.h"

namespace quillbox::program {

namespace {

constexpr int kFunctionKeys = 12;

// BIOS extended codes of F1-F12 with Alt, Ctrl and both Shift keys.
constexpr std::array<std::uint16_t, kFunctionKeys> kAltFunctionCodes = {104, 105, 106, 107, 108, 109,
                                                                        110, 111, 112, 113, 139, 140};
// The codes of F11 and F12 do not follow on from F10 (103, then 137), so they are looked up, not
// computed.
constexpr std::array<std::uint16_t, kFunctionKeys> kCtrlFunctionCodes = {94, 95, 96, 97, 98, 99,
                                                                         100, 101, 102, 103, 137, 138};
constexpr std::array<std::uint16_t, kFunctionKeys> kShiftFunctionCodes = {84, 85, 86, 87, 88, 89,
                                                                          90, 91, 92, 93, 135, 136};

// Key scan codes of the letters A to Z.
constexpr std::array<std::uint16_t, 26> kLetterScanCodes = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                            49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// 1-12 for "F1".."F12" (or "f1".."f12" with `prefix` 'f'), else 0. No leading zeros.
int function_key_number(std::string_view word, char prefix) {
  if (word.size() < 2 || word.size() > 3 || word[0] != prefix || word[1] == '0') return 0;
  int n = 0;
  const auto [end, error] = std::from_chars(word.data() + 1, word.data() + word.size(), n);
  // Parsing stops at the first non-digit, so "F1x" fails the end test. A minus sign does parse, so
  // "F-5" gives -5 and falls to the lower bound; "F13" falls to the upper one, which also keeps
  // the table index in range.
  if (error != std::errc{} || end != word.data() + word.size() || n < 1 || n > kFunctionKeys) return 0;
  return n;
}

const std::array<std::uint16_t, kFunctionKeys>* function_codes_for(std::string_view modifier) {
  if (modifier == "ALT") return &kAltFunctionCodes;
  if (modifier == "CTR") return &kCtrlFunctionCodes;
  if (modifier == "SHF") return &kShiftFunctionCodes;
  return nullptr;
}

std::int16_t read_colour_item(Program& p) {
  const auto value = colour_number(p.console.read_item(kConfigurationFileHandle));
  // The dereference below relies on fail() not returning.
  if (!value) p.console.fail("a colour item of the configuration file is not a number");
  return *value;
}

}  // namespace

std::string normalise_tune_switch(std::string_view word) {
  if (word == "y") return "Y";
  if (word == "n") return "N";
  return std::string(word);
}

std::string normalise_modifier(std::string_view word) {
  if (word == "alt" || word == "Alt") return "ALT";
  if (word == "ctr" || word == "Ctr") return "CTR";
  if (word == "shf" || word == "Shf") return "SHF";
  return std::string(word);
}

std::string normalise_key(std::string_view word) {
  // Only a valid function key is changed: "f10" becomes "F10", while "f13" stays as typed and
  // later gets code 0.
  if (function_key_number(word, 'f') != 0) return "F" + std::string(word.substr(1));
  return std::string(word);
}

std::uint16_t shift_mask_for(std::string_view modifier) {
  if (modifier == "ALT") return kShiftMaskAlt;
  if (modifier == "CTR") return kShiftMaskCtrl;
  if (modifier == "SHF") return kShiftMaskBothShifts;
  return 0;
}

std::uint16_t hot_key_code_for(std::string_view modifier, std::string_view key) {
  const auto* codes = function_codes_for(modifier);
  const int function_key = function_key_number(key, 'F');
  // With "ALT" and "F11" this takes index 10, code 139. A function key with an unknown modifier
  // falls through to 0, being longer than one character.
  if (codes != nullptr && function_key != 0) return (*codes)[function_key - 1];
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= 'A' && c <= 'Z') return kLetterScanCodes[c - 'A'];
    if (c >= 'a' && c <= 'z') return kLetterScanCodes[c - 'a'];
  }
  return 0;
}

std::optional<std::int16_t> colour_number(std::string_view item) {
  // from_chars accepts a minus sign but no plus, so a plus is removed first; a lone "+" is then
  // empty and rejected.
  if (!item.empty() && item[0] == '+') item.remove_prefix(1);
  std::int16_t value = 0;
  const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
  if (item.empty() || error != std::errc{} || end != item.data() + item.size()) return std::nullopt;
  return value;
}

void read_configuration(Program& p) {
  // A failure while opening counts as a missing file; once the second trap is armed, an unreadable
  // item counts as a bad one.
  arm(p, Trap::MissingConfiguration);
  p.console.open_for_reading(kConfigurationFileHandle, p.data.configuration_file_name().get());
  arm(p, Trap::BadConfiguration);
  auto item = [&p] { return p.console.read_item(kConfigurationFileHandle); };
  ProgramData& d = p.data;
  // Items are known by position alone, so the order of these statements is the file's format.
  d.swap_directory().set(item());
  d.message_directory().set(item());
  d.main_background().set(read_colour_item(p));
  d.reader_background().set(read_colour_item(p));
  d.user_name().set(item());
  d.hot_key_modifier().set(item());
  d.hot_key_key().set(item());
  d.tune_switch().set(item());
  p.console.close(kConfigurationFileHandle);
  // The own message file would be the device: CLOCK$ never ends, CON waits for keys.
  if (delivery::is_dos_device(p.m, d.user_name().get()))
    refuse_configuration(p, "The user name " + d.user_name().get() + " is the name of a DOS device.");
}

void normalise_configuration(Program& p) {
  ProgramData& d = p.data;
  d.tune_switch().set(normalise_tune_switch(d.tune_switch().get()));
  d.hot_key_modifier().set(normalise_modifier(d.hot_key_modifier().get()));
  d.hot_key_key().set(normalise_key(d.hot_key_key().get()));
  // Taken from the stored, normalised word: "alt" has become "ALT" and gives 8, where the raw word
  // would give 0.
  const auto mask = shift_mask_for(d.hot_key_modifier().get());
  d.shift_mask().set(static_cast<std::int16_t>(mask));
  // Sleep writes the pop-up's video mode and reason into its arguments, so it gets copies and
  // the configuration record stays as read.
  d.sleep_shift().set(static_cast<std::int16_t>(mask));
}

void work_out_hot_key_code(Program& p) {
  ProgramData& d = p.data;
  // "CTR" with "F5" gives 98.
  const auto code = hot_key_code_for(d.hot_key_modifier().get(), d.hot_key_key().get());
  d.hot_key_code().set(static_cast<std::int16_t>(code));
  d.sleep_scan().set(static_cast<std::int16_t>(code));
}

}  // namespace quillbox::program
