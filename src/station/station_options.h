// The options every way of running a station takes ("quillbox script FILE ..." and the
// interactive station): drives, adapter, expanded memory, mouse, DOS version, printer, clock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/settings.h"

namespace quillbox::station {

struct StationOptions {
  platform::MachineSettings settings;
  std::vector<std::string> arguments;  // what is not an option, in order
};

struct ParsedOptions {
  std::optional<StationOptions> options;
  std::string error;  // set when options is empty
};

// Parses the words after the sub-command. Without --drive C=..., C: is `default_c` when given
// and stays unmapped otherwise; every mapped directory must exist.
ParsedOptions parse_station_options(const std::vector<std::string>& words,
                                    const std::optional<std::filesystem::path>& default_c);

// One line per option, for a usage text.
std::string station_options_help();

}  // namespace quillbox::station
