// A station in this terminal as its words choose it, for the commands that take the terminal
// (the station itself and the pop-up): words checked, the default station made, C: held.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station/host/station_lock.h"
#include "station/host/station_options.h"
#include "station/host/station_place.h"

namespace quillbox::station {

// The words that chose the station's C:, for a command that must reach the same one (the other
// drives choose nothing there).
std::vector<std::string> choosing_words(const SetupWords& setup);

// Where F6 prints on a station without --printer: this file on its C:, as UTF-8 text.
inline constexpr const char* kStationPrintout = "PRINTOUT.TXT";

// A station in this terminal as the words choose it: its words checked, the default station
// created when no --drive is given, its C: locked and a terminal there. Refused with the line to
// say on stderr (the command then ends with kStationRefused); `command` names the command in a
// refusal ("" for the station itself). What it creates and warns of it says on stderr itself.
struct TerminalStationStart {
  StationOptions options;
  SetupWords setup;
  StationLock lock;
};
inline constexpr int kStationRefused = 2;
Result<TerminalStationStart> prepare_terminal_station(const std::vector<std::string>& words, std::string_view command);

// Runs `run` (which owns the terminal); a machine fault it throws is said on stderr once the
// terminal is back, and gives the status 1.
int reporting_machine_faults(const std::function<int()>& run);

}  // namespace quillbox::station
