/*
 * Turns command words into machine settings through a table that maps each option taking a value
 * to a small setter. parse_station_options walks the words once, hands each setter the word after
 * its option and stops at the first error text. Setters change the settings only after their value
 * has passed its checks. Options not given leave the defaults of MachineSettings as they were.
 */
#include "station/station_options.h"

#include <cctype>
#include <charconv>
#include <functional>
#include <map>

namespace quillbox::station {

namespace {

constexpr int kMaxEmsPages = 2048;  // 32 MB of 16 KB pages

using Settings = platform::MachineSettings;
// Applies an option's value; returns an error text, empty when the value is good.
using ValueOption = std::function<std::string(Settings&, const std::string&)>;

// The letter is stored in upper case and the directory as an absolute path, so "c=/tmp" maps C to
// /tmp. Giving the same letter twice keeps the later directory.
std::string set_drive(Settings& s, const std::string& value) {
  const auto equals = value.find('=');
  // The test for "=" at index 1 comes first: it proves that value[0] exists before it is read.
  // Three characters is the least, so "C=" alone is refused.
  if (equals != 1 || !std::isalpha(static_cast<unsigned char>(value[0])) || value.size() < 3)
    return "--drive wants L=DIR, not '" + value + "'";
  const std::filesystem::path dir = value.substr(2);
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return "--drive: '" + dir.string() + "' is not a directory";
  s.drives[static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])))] = std::filesystem::absolute(dir);
  return "";
}

std::string set_adapter(Settings& s, const std::string& value) {
  static const std::map<std::string, platform::Adapter> adapters = {
      {"vga", platform::Adapter::Vga}, {"cga", platform::Adapter::Cga}, {"mda", platform::Adapter::Mda}};
  const auto it = adapters.find(value);
  if (it == adapters.end()) return "--adapter wants vga, cga or mda, not '" + value + "'";
  s.adapter = it->second;
  return "";
}

std::string set_ems(Settings& s, const std::string& value) {
  int pages = -1;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), pages);
  // The whole text must be consumed, so "64k" is refused although 64 was read from it. Numbers too
  // large for an int come back as an error from from_chars.
  if (error != std::errc{} || end != value.data() + value.size() || pages < 0 || pages > kMaxEmsPages)
    return "--ems wants a number of pages from 0 to " + std::to_string(kMaxEmsPages) + ", not '" + value + "'";
  s.ems_pages = pages;
  return "";
}

std::string set_dos(Settings& s, const std::string& value) {
  const auto version = platform::parse_dos_version(value);
  if (!version) return "--dos wants a version X.YY, not '" + value + "'";
  s.dos_major = version->first;
  s.dos_minor = version->second;
  return "";
}

std::string set_printer(Settings& s, const std::string& value) {
  if (value.empty()) return "--printer wants a file name";
  s.printer_output = value;
  return "";
}

std::string set_clock(Settings& s, const std::string& value) {
  const auto start = platform::parse_clock_start(value);
  if (!start) return "--clock wants \"YYYY-MM-DD HH:MM:SS\", not '" + value + "'";
  s.clock = start;
  return "";
}

// The table is built on the first call and shared by later ones, so an iterator from one call can
// be compared with end() from another.
const std::map<std::string, ValueOption>& value_options() {
  static const std::map<std::string, ValueOption> options = {
      {"--drive", set_drive}, {"--adapter", set_adapter}, {"--ems", set_ems},
      {"--dos", set_dos},     {"--printer", set_printer}, {"--clock", set_clock}};
  return options;
}

}  // namespace

ParsedOptions parse_station_options(const std::vector<std::string>& words,
                                    const std::optional<std::filesystem::path>& default_c) {
  StationOptions out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--no-mouse") {
      out.settings.mouse = false;
      continue;
    }
    const auto option = value_options().find(word);
    if (option != value_options().end()) {
      if (i + 1 == words.size()) return {std::nullopt, word + " wants a value"};
      // The next word is taken as the value whatever it looks like: "--printer --no-mouse" names a
      // file and leaves the mouse on. The increment makes the loop skip that word.
      const std::string error = option->second(out.settings, words[++i]);
      if (!error.empty()) return {std::nullopt, error};
      continue;
    }
    // Only a double dash marks an option here; a word such as "-x" is kept as an argument.
    if (word.starts_with("--")) return {std::nullopt, "unknown option " + word};
    out.arguments.push_back(word);
  }
  // Runs after all words are read, so a C: given anywhere among them wins over the default.
  if (default_c && !out.settings.drives.contains('C')) out.settings.drives['C'] = std::filesystem::absolute(*default_c);
  return {std::move(out), ""};
}

// The defaults named in this text are not taken from the settings, so a changed default has to be
// changed here by hand too.
std::string station_options_help() {
  return "  --drive L=DIR      map drive L: to a host directory (repeatable; a script without C= gets a private, empty C:)\n"
         "  --adapter vga|cga|mda   display adapter (mda is monochrome mode 7; default vga)\n"
         "  --ems PAGES        expanded-memory pages of 16 KB (default 64; 0: no driver)\n"
         "  --no-mouse         no mouse driver\n"
         "  --dos X.YY         DOS version reported (default 3.30)\n"
         "  --printer FILE     printer output file\n"
         "  --clock \"YYYY-MM-DD HH:MM:SS\"   fixed start of the virtual clock\n";
}

}  // namespace quillbox::station
