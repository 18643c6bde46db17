/*
 * Finds and mends bare line feeds in a station's C:\QX.CFG. Two functions look at the file and
 * give text for the user: a single warning, or a list of short notices that also covers the
 * modifier and key lines. Both quote a ready command that repeats the station's own words, so that
 * it reaches the same C: drive. That command runs the third function, which works out the drives
 * from those words, reads the file, and writes it anew when it holds bare line feeds.
 */
#include "station/config_command.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>

#include "startup/configuration.h"
#include "station/command_words.h"
#include "station/station_command.h"
#include "station/station_configuration.h"

namespace quillbox::station {

namespace {

constexpr int kConfigBad = 2;
constexpr const char* kConvertCommand = "quillbox config --dos-line-ends";

// A file that cannot be opened gives nothing, while an empty one gives an empty string, so callers
// can tell the two apart. Binary mode keeps the line ends as they are on disk.
std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Written beside the file and renamed over it, so the file is whole at every moment.
bool replace_file(const std::filesystem::path& file, const std::string& bytes) {
  // The temporary file sits in the same directory because a rename replaces a file in one step
  // only within one file system. The process id keeps two converters running at once from sharing
  // a name.
  const std::filesystem::path temporary = file.parent_path() / (".quillbox-cfg-" + std::to_string(::getpid()));
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushed before the rename, so a write that fails, on a full disk for instance, leaves the
    // old file in place.
    if (!out.flush()) return false;
  }
  std::error_code ec;
  // The rename puts a new file where the old one was, so the old permissions must be copied first
  // or they would be lost.
  std::filesystem::permissions(temporary, std::filesystem::status(file, ec).permissions(), ec);
  std::filesystem::rename(temporary, file, ec);
  if (ec) std::filesystem::remove(temporary, ec);
  return !ec;
}

std::string shell_word(const std::string& word) {
  if (word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_=./:") == std::string::npos)
    return word;
  std::string out = "'";
  // A shell has no escape inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string line_end_warning(const std::map<char, std::filesystem::path>& drives,
                             const std::vector<std::string>& station_words) {
  const auto file = host_configuration_file(drives);
  const auto bytes = file ? read_file(*file) : std::nullopt;
  if (!bytes || !has_bare_line_feeds(*bytes)) return "";
  std::string command = kConvertCommand;
  for (const auto& w : station_words) command += " " + shell_word(w);
  return "C:\\QX.CFG (" + file->string() + ") ends its lines with LF alone; DOS needs CR LF, so QX will say it " +
         "does not contain the proper information. Convert it with: " + command;
}

std::vector<std::string> configuration_notices(const std::map<char, std::filesystem::path>& drives,
                                               const std::vector<std::string>& station_words) {
  const auto file = host_configuration_file(drives);
  const auto bytes = file ? read_file(*file) : std::nullopt;
  if (!bytes) return {};
  // Bare line feeds end the check here: the modifier and key are looked at only once the line ends
  // are right.
  if (has_bare_line_feeds(*bytes)) {
    std::string command = kConvertCommand;
    for (const auto& w : station_words) command += " " + shell_word(w);
    // Two notices, taking turns, so that the command has the row to itself.
    return {"C:\\QX.CFG has LF line ends where QX needs CR LF", "Fix: " + command};
  }
  const auto items = configuration_items(*bytes);
  if (items.size() < 7) return {};
  std::vector<std::string> notices;
  const std::string modifier = program::normalise_modifier(items[5]), key = program::normalise_key(items[6]);
  if (program::shift_mask_for(modifier) == 0)
    notices.push_back("C:\\QX.CFG line 6: modifier '" + items[5] + "' is not ALT, CTR or SHF, so none is held");
  if (program::hot_key_code_for(modifier, key) == 0)
    notices.push_back("C:\\QX.CFG line 7: key '" + items[6] + "' is not F1-F12 or A-Z" +
                      (program::shift_mask_for(modifier) != 0 ? ", so the modifier alone pops up" : ""));
  return notices;
}

std::string config_command_help() {
  return "       quillbox config --dos-line-ends [--home DIR] [--user NAME] [--drive C=DIR]\n"
         "                     gives the station's C:\\QX.CFG the CR LF line ends DOS needs\n";
}

int run_config_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& errors) {
  std::vector<std::string> station_words;
  bool convert = false;
  for (const auto& w : words) {
    if (w == "--dos-line-ends") {
      convert = true;
    } else {
      station_words.push_back(w);
    }
  }
  if (!convert) {
    errors << refusal_line("config", "config wants --dos-line-ends");
    return kConfigBad;
  }
  const SetupWords setup = split_setup_words(station_words);
  std::string error = setup.error;
  // An error from the setup words wins over an unknown word, and either wins over --sound, so one
  // refusal is printed at most.
  if (const std::string unknown = first_unknown_word(setup.rest, {"--drive"}); error.empty() && !unknown.empty())
    error = "config takes no " + unknown;
  if (error.empty() && setup.sound) error = "config takes no --sound";
  if (!error.empty()) {
    errors << refusal_line("config", error);
    return kConfigBad;
  }
  const auto drives = error.empty() ? station_drives(setup, error) : std::map<char, std::filesystem::path>{};
  const auto file = error.empty() ? host_configuration_file(drives) : std::nullopt;
  const auto bytes = file ? read_file(*file) : std::nullopt;
  if (!bytes) {
    errors << "quillbox: " << (error.empty() ? "no C:\\QX.CFG to convert" : error) << "\n";
    return kConfigBad;
  }
  // A second run writes nothing and still ends with 0.
  if (!has_bare_line_feeds(*bytes)) {
    out << file->string() << " already ends its lines with CR LF\n";
    return 0;
  }
  if (!replace_file(*file, with_dos_line_ends(*bytes))) {
    errors << "quillbox: cannot write " << file->string() << "\n";
    return kConfigBad;
  }
  out << file->string() << " now ends its lines with CR LF\n";
  return 0;
}

}  // namespace quillbox::station
