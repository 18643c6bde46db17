// A note delivered by the program's own sending routines, with the values the form leaves in the
// data segment and the date and time the form takes from the console: compiled into the host's
// tests and into DELCHK.EXE for DOS, so that the record both append can be compared byte for byte.
#pragma once

#include <cstdint>

#include "core/program.h"

namespace quillbox::realpc_test {

inline constexpr char kRecordRecipientFile[] = "CAROL.MSG";

// Fills in the form's values for a note from BOB to CAROL on S:\, the date and time from the
// console as the form shows them, and delivers it through `transfer_segment` (60,002 bytes).
// Gives the delivery's result (0: appended).
// `from` names the sender in the From field.
inline constexpr char kRecordFrom[] = "Dave Smith";
std::int16_t deliver_a_note(program::Program& p, std::uint16_t transfer_segment, const char* from = kRecordFrom);

}  // namespace quillbox::realpc_test
