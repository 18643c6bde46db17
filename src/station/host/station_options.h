// The options every way of running a station takes ("quillbox script FILE ..." and the
// interactive station): drives, adapter, expanded memory, mouse, DOS version, printer, clock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assembly/settings.h"
#include "station/host/result.h"
#include "station/prompt/station_programs.h"

namespace quillbox::station {

struct StationOptions {
  platform::MachineSettings settings;
  MessageProgram program = MessageProgram::Host;  // --program host|dos
  std::vector<std::string> arguments;  // what is not an option, in order
};

// A drive on an SMB share: "smb://[USER@]SERVER[:PORT]/SHARE[/PATH]". A password in the URL is
// refused; it comes from a credentials file named by --smb-credentials or this variable.
inline constexpr std::string_view kShareScheme = "smb://";
inline constexpr const char* kShareCredentialsVariable = "QUILLBOX_SMB_CREDENTIALS";
bool is_share_url(std::string_view text);
// The share drive `url` names, or why it names none.
Result<platform::ShareDrive> parse_share_url(std::string_view url);

// Parses the words after the sub-command. Without --drive C=..., C: is `default_c` when given
// and stays unmapped otherwise; every mapped directory must exist.
Result<StationOptions> parse_station_options(const std::vector<std::string>& words,
                                    const std::optional<std::filesystem::path>& default_c);

// The message program's file on C: for --program dos.
inline constexpr const char* kDosMessageProgramFile = "QX.EXE";
// QX.EXE in `dir` under any case of its name, as DOS would find it; nullopt when it is not there.
std::optional<std::filesystem::path> dos_message_program_in(const std::filesystem::path& dir);
// Whether the chosen message program can run: --program dos needs QX.EXE on C:.
Result<void> check_message_program(const StationOptions& options);

// One line per option, for a usage text.
std::string station_options_help();

}  // namespace quillbox::station
