// quillbox: the virtual PC with its DOS, the prompt and the message program.
//   quillbox script FILE [options]   runs a station script headless and prints what it shows
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "station/script_runner.h"
#include "station/station_options.h"

namespace {

int usage(std::ostream& out, int code) {
  out << "usage: quillbox script FILE [options]\n"
      << "options:\n"
      << quillbox::station::station_options_help();
  return code;
}

int run_script_command(const std::vector<std::string>& words) {
  using namespace quillbox::station;
  const ParsedOptions parsed = parse_station_options(words, std::filesystem::current_path());
  if (!parsed.options) {
    std::cerr << "quillbox: " << parsed.error << "\n";
    return usage(std::cerr, kScriptBad);
  }
  if (parsed.options->arguments.size() != 1) {
    std::cerr << "quillbox: script wants exactly one FILE\n";
    return usage(std::cerr, kScriptBad);
  }
  return run_script_file(parsed.options->arguments[0], *parsed.options, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage(std::cerr, quillbox::station::kScriptBad);
  if (args[0] == "script") return run_script_command({args.begin() + 1, args.end()});
  if (args[0] == "--help" || args[0] == "-h") return usage(std::cout, 0);
  std::cerr << "quillbox: unknown command " << args[0] << "\n";
  return usage(std::cerr, quillbox::station::kScriptBad);
}
