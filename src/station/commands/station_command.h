// "quillbox station [options]" and "quillbox" alone: a station in the host terminal.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assembly/settings.h"

namespace quillbox::station {

// With no drive options given, the default station of the login user (created if missing) is
// used: --user NAME, --shared DIR and --home DIR (default ~/.quillbox) choose another.
int run_station_command(const std::vector<std::string>& words);
std::string station_command_help();
// The whole usage: commands, options, the hot key, the station keys and how to leave.
std::string quillbox_usage();
std::string quillbox_version();

}  // namespace quillbox::station
