#include "station/commands/terminal_start.h"

#include <unistd.h>

#include <functional>
#include <iostream>

#include "platform/dos/smb_drive.h"
#include "platform/fault.h"
#include "station/commands/config_command.h"
#include "station/host/command_words.h"
#include "station/host/share_check.h"
#include "station/host/station_configuration.h"
#include "station/host/station_setup.h"

namespace quillbox::station {

// The words that chose the station's C:, for a command that must reach the same one (the other
// drives choose nothing there).
std::vector<std::string> choosing_words(const SetupWords& setup) {
  std::vector<std::string> words;
  if (setup.home) words.insert(words.end(), {"--home", setup.home->string()});
  if (setup.user) words.insert(words.end(), {"--user", *setup.user});
  for (std::size_t i = 0; i + 1 < setup.rest.size(); ++i) {
    const std::string& value = setup.rest[i + 1];
    const bool drive_c = value.size() > 1 && (value[0] == 'C' || value[0] == 'c') && value[1] == '=';
    if (setup.rest[i] == "--drive" && drive_c) words.insert(words.end(), {"--drive", value});
  }
  return words;
}

std::optional<TerminalStationStart> prepare_terminal_station(const std::vector<std::string>& words,
                                                             std::string_view command, int& code) {
  code = 2;
  SetupWords setup = split_setup_words(words);
  if (!setup.error.empty()) {
    std::cerr << refusal_line(command, setup.error);
    return std::nullopt;
  }
  std::vector<std::string> options = setup.rest;
  // Every word checked before anything is created.
  const ParsedOptions checked = parse_station_options(options, std::filesystem::current_path());
  std::string refused = checked.error;
  if (checked.options && !checked.options->arguments.empty())
    refused = (command.empty() ? "the station" : std::string(command)) + " takes no " + checked.options->arguments.front();
  if (!refused.empty()) {
    std::cerr << refusal_line(command, refused);
    return std::nullopt;
  }
  // A share that is not mounted must not become a local folder: a named one must be there.
  if (setup.shared) {
    platform::ShareDrive share;  // a share drive is the server's to have; only its URL is checked here
    const std::string error = is_share_url(setup.shared->string()) ? parse_share_url(setup.shared->string(), share)
                                                                  : shared_directory_problem(*setup.shared);
    if (!error.empty()) {
      std::cerr << "quillbox: --shared " << setup.shared->string() << ": " << error << "\n";
      return std::nullopt;
    }
  }
  if (!has_drive_option(options)) {
    const StationLayout layout =
        default_layout(setup.home.value_or(default_home()), setup_user(setup), setup.shared);
    for (const auto& created : create_station(layout)) std::cerr << "quillbox: created " << created.string() << "\n";
    options.insert(options.begin(), {"--drive", "C=" + layout.drive_c.string(), "--drive", "S=" + layout.shared.string()});
  }
  ParsedOptions parsed = parse_station_options(options, std::filesystem::current_path());
  if (!parsed.options) {
    std::cerr << "quillbox: " << parsed.error << "\n";
    return std::nullopt;
  }
  if (const std::string problem = message_program_problem(*parsed.options); !problem.empty()) {
    std::cerr << "quillbox: " << problem << "\n";
    return std::nullopt;
  }
  if (const std::string problem = share_drives_problem(parsed.options->settings); !problem.empty()) {
    std::cerr << "quillbox: " << problem << "\n";
    return std::nullopt;
  }
  // F6 prints somewhere a Linux user finds it: a text file in the station's folder.
  platform::MachineSettings& settings = parsed.options->settings;
  if (settings.printer_output.empty() && settings.printer_command.empty()) {
    settings.printer_output = settings.drives.at('C') / kStationPrintout;
    settings.printer_text = true;
  }
  // Said before the PC boots, so it stands on the terminal's own screen also after the station.
  if (const std::string warning = line_end_warning(parsed.options->settings.drives, choosing_words(setup)); !warning.empty())
    std::cerr << "quillbox: " << warning << "\n";
  // Refused before the terminal is touched: the one running on this C: keeps it as it is.
  LockResult lock = take_station_lock(parsed.options->settings.drives.at('C'), kStationWayOut);
  if (!lock.lock) {
    std::cerr << "quillbox: " << lock.refusal << "\n";
    return std::nullopt;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::cerr << "quillbox: the station needs a terminal (for scripts use: quillbox script FILE)\n";
    return std::nullopt;
  }
  if (const std::string warning = message_directory_warning(parsed.options->settings); !warning.empty())
    std::cerr << "quillbox: " << warning << "\n";
  code = 0;
  return TerminalStationStart{std::move(*parsed.options), std::move(setup), std::move(*lock.lock)};
}

int reporting_machine_faults(const std::function<int()>& run) {
  std::string fault;
  int code = 1;
  try {
    code = run();  // the terminal is put back before a fault is said
  } catch (const platform::MachineFault& f) {
    fault = f.what();
  }
  if (!fault.empty()) std::cerr << "quillbox: " << fault << "\n";
  return code;
}

}  // namespace quillbox::station
