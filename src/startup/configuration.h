// The configuration file "\qx.cfg": its eight items, how their words are normalised, and how the
// hot-key words become the shift mask and hot-key code the resident kernel watches for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillbox::program {

struct Program;

// Shift masks: the exact BIOS shift state the hot key needs.
constexpr std::uint16_t kShiftMaskAlt = 8;
constexpr std::uint16_t kShiftMaskCtrl = 4;
constexpr std::uint16_t kShiftMaskBothShifts = 3;

// Normalisation: exact, case-sensitive matches; anything else comes back unchanged.
std::string normalise_tune_switch(std::string_view word);  // "y" -> "Y", "n" -> "N"
std::string normalise_modifier(std::string_view word);     // "alt"/"Alt" -> "ALT", likewise CTR, SHF
std::string normalise_key(std::string_view word);          // "f1".."f12" -> "F1".."F12"

// Shift mask of a normalised modifier: ALT 8, CTR 4, SHF 3, anything else 0.
std::uint16_t shift_mask_for(std::string_view modifier);
// Hot-key code of normalised words: the BIOS extended code of a shifted function key, else the
// scan code of a single letter whatever the modifier, else 0.
std::uint16_t hot_key_code_for(std::string_view modifier, std::string_view key);

// A colour item as a whole number: optional sign, decimal digits, within 16 bits. Anything else
// cannot be read, which makes the configuration file bad.
std::optional<std::int16_t> colour_number(std::string_view item);

// Start-up step 4: reads the eight items into the configuration record, arming the missing- and
// bad-configuration traps around the opening and the reading.
void read_configuration(Program& p);
// Start-up step 6: normalises the three words and stores the shift mask.
void normalise_configuration(Program& p);
// Start-up step 8: stores the hot-key code.
void work_out_hot_key_code(Program& p);

}  // namespace quillbox::program
