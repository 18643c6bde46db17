// "quillbox config --dos-line-ends": C:\QX.CFG converted in place to the CR LF line ends DOS
// needs, and the warning the station gives before it boots when the file has LF alone.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "platform/function_ref.h"
#include "station/host/result.h"

namespace quillbox::station {

// One line naming the file and the command that converts it, when C:\QX.CFG through `drives`
// ends lines with LF alone; empty otherwise. `station_words` are the words that chose the
// station, repeated in the command.
std::string line_end_warning(const std::map<char, std::filesystem::path>& drives,
                             const std::vector<std::string>& station_words);

// Short notices for the status row about C:\QX.CFG through `drives`: LF line ends with the
// command that converts them, a hot-key modifier or key the program does not know. Empty when
// the file is as QX needs it (or missing, which QX says itself).
std::vector<std::string> configuration_notices(const std::map<char, std::filesystem::path>& drives,
                                               const std::vector<std::string>& station_words);

// `file` given CR LF line ends in its place: opened for writing with the caller's own rights (a
// file the caller may not write is refused, whatever the folder allows), its owner, group and
// mode kept, and nothing replaced when the file changed between the read and the replacement
// (`meanwhile` runs in that gap, for tests). Whether anything needed converting, or why it
// could not be done.
Result<bool> convert_to_dos_line_ends(const std::filesystem::path& file, platform::FunctionRef<void()> meanwhile);

int run_config_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& errors);
std::string config_command_help();

}  // namespace quillbox::station
