// The headless station: boots a PC at the prompt (after AUTOEXEC.BAT), then runs a script line by
// line, printing what the lines ask for. Every line ends with the machine run until it is idle,
// so a script's output depends on nothing but the script, the options and the drives.
#pragma once

#include <filesystem>
#include <iosfwd>

#include "platform/dos/services/programs.h"
#include "station/host/station_options.h"

namespace quillbox::station {

constexpr int kScriptOk = 0;
constexpr int kScriptMachineStopped = 1;  // the machine stopped; its report went to `errors`
constexpr int kScriptWaitTimedOut = 3;  // a wait line's text did not come within its ticks
constexpr int kScriptBad = 2;  // a bad line (reported with its number), no script, or C: held by another station
constexpr int kScriptStopped = 4;  // an ending signal came (see ending_signal_pending)

// Reads the whole script first, so that a bad line (malformed, or a key or character the
// keyboard cannot make) is reported with its number before the machine starts. The
// machine runs the station's programs (station_registry), or `programs` when given. Its C: is
// the mapped directory, locked for the run as a station locks it, or a private directory.
int run_script(std::istream& script, const StationOptions& options, std::ostream& out, std::ostream& errors);
int run_script(std::istream& script, const StationOptions& options, platform::dos::ProgramRegistry programs,
               std::ostream& out, std::ostream& errors);
// Runs the script in `file`, which must be a readable regular file.
int run_script_file(const std::filesystem::path& file, const StationOptions& options, std::ostream& out,
                    std::ostream& errors);

}  // namespace quillbox::station
