/*
 * Builds the table of programs DOS can start by name, pairing each name with a size in paragraphs
 * and an entry function. The built-in message program is added last, and only for the Host choice.
 */
#include "station/prompt/station_programs.h"

#include "startup/message_program.h"
#include "station/prompt/shell.h"
#include "station/prompt/utilities.h"

namespace quillbox::station {

namespace {
// In 16-byte paragraphs: 0x30 is 768 bytes.
constexpr std::uint32_t kUtilityParagraphs = 0x30;
}  // namespace

void register_station_programs(platform::dos::ProgramRegistry& programs) {
  programs.add({"COMMAND", kShellDataParagraphs, run_shell, /*permanent=*/true});
  programs.add({"REMOVE", kUtilityParagraphs, run_remove});
  programs.add({"BUSY", kUtilityParagraphs, run_busy});
  programs.add({"FILLMEM", kUtilityParagraphs, run_fillmem});
}

platform::dos::ProgramRegistry station_registry(MessageProgram program) {
  platform::dos::ProgramRegistry programs;
  register_station_programs(programs);
  if (program == MessageProgram::Host) program::register_message_program(programs);
  return programs;
}

}  // namespace quillbox::station
