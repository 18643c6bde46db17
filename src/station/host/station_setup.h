// A user's station on the host: a directory that is its drive C: (with C:\QX.CFG and
// C:\AUTOEXEC.BAT) and a shared message directory that is its drive S:. Creating a default
// station never overwrites anything the user already has.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station/host/result.h"

namespace quillbox::station {

struct StationLayout {
  std::filesystem::path drive_c;
  std::filesystem::path shared;  // drive S:
  std::string user;              // the name in C:\QX.CFG, the user's message file name
};

// The one rule by which a name given on the host (UTF-8) becomes the name of a message file:
// its code page 437 bytes, upper-cased and cut to eight characters as DOS names the file
// ("Jürgen" -> "JÜRGEN" as code page 437, "christine" -> "CHRISTIN"). Refused, saying why, for
// a name DOS cannot give a file: empty, a character code page 437 lacks, or a dot, blank, path
// separator, wildcard or control character.
Result<std::string> dos_user_name(std::string_view name);

// A login name made a user name by that rule: only its letters and digits (code page 437's
// accented ones too) are kept; "USER" when nothing is left.
std::string message_user_name(const std::string& login);

// The default layout for a user (a name as dos_user_name gives it) under a home directory:
// <home>/station-<user in lower case>, <home>/shared.
StationLayout default_layout(const std::filesystem::path& home, const std::string& user,
                             const std::optional<std::filesystem::path>& shared);

// Whether `dir` can be the shared message directory; refused when it does not exist, is no
// directory, or cannot be written.
Result<void> check_shared_directory(const std::filesystem::path& dir);

// Creates what is missing of the layout; returns the files it created.
std::vector<std::filesystem::path> create_station(const StationLayout& layout);

// C:\QX.DOC, which a new station gets: the eight items of QX.CFG, the accepted words, and that
// the file needs DOS line ends; code page 437, CR LF, the end-of-file mark.
std::string configuration_help_file();

// The configuration a new station gets: eight items, one per line, CR LF.
std::string default_configuration(const std::string& user);

}  // namespace quillbox::station
