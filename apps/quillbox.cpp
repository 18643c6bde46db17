// quillbox: the virtual PC with its DOS, the prompt and the message program.
//   quillbox script FILE [options]   runs a station script headless and prints what it shows
//   quillbox station [options]       the interactive station in this terminal
//   quillbox                          the login user's default station (created if missing)
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "station/config_command.h"
#include "station/host_signals.h"
#include "station/messages_command.h"
#include "station/send_command.h"
#include "station/script_runner.h"
#include "station/station_command.h"
#include "station/station_options.h"

namespace {

int usage(std::ostream& out, int code) {
  out << quillbox::station::quillbox_usage();
  return code;
}

int run_script_command(const std::vector<std::string>& words) {
  using namespace quillbox::station;
  // A script's C: is a private one unless --drive C= names it.
  const ParsedOptions parsed = parse_station_options(words, std::nullopt);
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
  if (args.empty()) return quillbox::station::run_station_command({});
  if (args[0] == "station") return quillbox::station::run_station_command({args.begin() + 1, args.end()});
  if (args[0] == "script" || args[0] == "send") {
    // An ending signal stops the run, which removes what it made (its private C:); the signal,
    // let through as the watch goes, then ends the process as it would have.
    int code = 0;
    {
      const quillbox::station::SignalWatch signals;
      code = args[0] == "script" ? run_script_command({args.begin() + 1, args.end()})
                                 : quillbox::station::run_send_command({args.begin() + 1, args.end()}, std::cout, std::cerr);
    }
    return code;
  }
  if (args[0] == "config") return quillbox::station::run_config_command({args.begin() + 1, args.end()}, std::cout, std::cerr);
  if (args[0] == "messages") return quillbox::station::run_messages_command({args.begin() + 1, args.end()}, std::cout, std::cerr);
  if (args[0].rfind("-", 0) == 0) return quillbox::station::run_station_command(args);
  std::cerr << "quillbox: unknown command " << args[0] << "\n";
  return usage(std::cerr, quillbox::station::kScriptBad);
}
