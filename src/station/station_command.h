// "quillbox station [options]" and "quillbox" alone: a station in the host terminal.
#pragma once

#include <string>
#include <vector>

namespace quillbox::station {

// With no drive options given, the default station of the login user (created if missing) is
// used: --user NAME, --shared DIR and --home DIR (default ~/.quillbox) choose another.
int run_station_command(const std::vector<std::string>& words);
std::string station_command_help();

}  // namespace quillbox::station
