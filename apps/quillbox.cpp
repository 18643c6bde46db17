// quillbox: the virtual PC with its DOS, the prompt and the message program.
//   quillbox script FILE [options]   runs a station script headless and prints what it shows
//   quillbox station [options]       the interactive station in this terminal
//   quillbox                          the login user's default station (created if missing)
//   quillbox send / messages / config the message files and QX.CFG from the shell
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "station/host/command_words.h"
#include "station/commands/config_command.h"
#include "station/host/host_signals.h"
#include "station/commands/messages_command.h"
#include "station/commands/popup_command.h"
#include "station/commands/send_command.h"
#include "station/headless/script_runner.h"
#include "station/commands/station_command.h"
#include "station/host/station_options.h"

namespace {

using Words = std::vector<std::string>;

int run_script_command(const Words& words) {
  using namespace quillbox::station;
  // A script's C: is a private one unless --drive C= names it.
  const Result<StationOptions> parsed = parse_station_options(words, std::nullopt);
  if (!parsed.ok()) {
    std::cerr << refusal_line("script", parsed.error());
    return kScriptBad;
  }
  if (parsed->arguments.size() != 1) {
    std::cerr << refusal_line("script", "script wants exactly one FILE");
    return kScriptBad;
  }
  return run_script_file(parsed->arguments[0], parsed.value(), std::cout, std::cerr);
}

std::string script_usage() {
  return "usage: quillbox script FILE [options]\n"
         "                     runs a station script on a headless PC and prints what it shows\n"
         "options:\n" +
         quillbox::station::station_options_help();
}

std::string send_usage() {
  return "usage:\n" + quillbox::station::send_command_help() +
         "  --user NAME, --home DIR, --drive C=DIR   the sending station (default: the own one)\n"
         "other options, for the headless PC:\n" +
         quillbox::station::station_options_help();
}

struct Command {
  const char* name;
  std::function<int(const Words&)> run;
  std::function<std::string()> usage;
};

// An ending signal stops a headless run, which removes what it made (its private C:); the
// signal, let through as the watch goes, then ends the process as it would have.
int with_signals_held(const std::function<int()>& run) {
  const quillbox::station::SignalWatch signals;
  return run();
}

const std::vector<Command>& commands() {
  using namespace quillbox::station;
  static const std::vector<Command> table = {
      {"station", run_station_command, quillbox_usage},
      {"script", [](const Words& w) { return with_signals_held([&] { return run_script_command(w); }); }, script_usage},
      {"send", [](const Words& w) { return with_signals_held([&] { return run_send_command(w, std::cout, std::cerr); }); },
       send_usage},
      {"messages", [](const Words& w) { return run_messages_command(w, std::cout, std::cerr); },
       [] { return "usage:\n" + messages_command_help(); }},
      {"config", [](const Words& w) { return run_config_command(w, std::cout, std::cerr); },
       [] { return "usage:\n" + config_command_help(); }},
      {"popup", run_popup_command, [] { return "usage:\n" + popup_command_help(); }},
  };
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillbox::station;
  const Words args(argv + 1, argv + argc);
  // Options alone are the default station's.
  if (args.empty() || args[0].starts_with("-")) return run_station_command(args);
  for (const Command& command : commands()) {
    if (args[0] != command.name) continue;
    const Words rest(args.begin() + 1, args.end());
    if (asks_for_help(rest)) {
      std::cout << command.usage();
      return 0;
    }
    return command.run(rest);
  }
  std::cerr << refusal_line("", "unknown command " + args[0]);
  return kScriptBad;
}
