#include "station/commands/terminal_start.h"

#include <unistd.h>

#include <functional>
#include <iostream>

#include "platform/dos/drives/smb_drive.h"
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

namespace {

// Whether the --shared directory can be the message directory: a share drive is the server's to
// have, so only its URL is checked; a host directory must be there, since a share that is not
// mounted must not become a local folder.
Result<void> check_shared(const std::filesystem::path& shared) {
  if (!is_share_url(shared.string())) return check_shared_directory(shared);
  if (const Result<platform::ShareDrive> share = parse_share_url(shared.string()); !share.ok()) return fail(share.error());
  return {};
}

}  // namespace

Result<TerminalStationStart> prepare_terminal_station(const std::vector<std::string>& words, std::string_view command) {
  Result<SetupWords> split = split_setup_words(words);
  if (!split.ok()) return fail(refusal_text(command, split.error()));
  SetupWords& setup = split.value();
  std::vector<std::string> options = setup.rest;
  // Every word checked before anything is created.
  const Result<StationOptions> checked = parse_station_options(options, std::filesystem::current_path());
  if (!checked.ok()) return fail(refusal_text(command, checked.error()));
  if (!checked->arguments.empty())
    return fail(refusal_text(command, (command.empty() ? "the station" : std::string(command)) + " takes no " +
                                          checked->arguments.front()));
  if (setup.shared) {
    if (const Result<void> usable = check_shared(*setup.shared); !usable.ok())
      return fail("quillbox: --shared " + setup.shared->string() + ": " + usable.error());
  }
  if (!has_drive_option(options)) {
    const StationLayout layout =
        default_layout(setup.home.value_or(default_home()), setup_user(setup), setup.shared);
    for (const auto& created : create_station(layout)) std::cerr << "quillbox: created " << created.string() << "\n";
    options.insert(options.begin(), {"--drive", "C=" + layout.drive_c.string(), "--drive", "S=" + layout.shared.string()});
  }
  Result<StationOptions> parsed = parse_station_options(options, std::filesystem::current_path());
  if (!parsed.ok()) return fail("quillbox: " + parsed.error());
  if (const Result<void> runnable = check_message_program(parsed.value()); !runnable.ok())
    return fail("quillbox: " + runnable.error());
  if (const Result<void> reached = check_share_drives(parsed->settings); !reached.ok())
    return fail("quillbox: " + reached.error());
  // F6 prints somewhere a Linux user finds it: a text file in the station's folder.
  platform::MachineSettings& settings = parsed->settings;
  if (settings.printer_output.empty() && settings.printer_command.empty()) {
    settings.printer_output = settings.drives.at('C') / kStationPrintout;
    settings.printer_text = true;
  }
  // Said before the PC boots, so it stands on the terminal's own screen also after the station.
  if (const std::string warning = line_end_warning(settings.drives, choosing_words(setup)); !warning.empty())
    std::cerr << "quillbox: " << warning << "\n";
  // Refused before the terminal is touched: the one running on this C: keeps it as it is.
  Result<StationLock> lock = take_station_lock(settings.drives.at('C'), kStationWayOut);
  if (!lock.ok()) return fail("quillbox: " + lock.error());
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    return fail("quillbox: the station needs a terminal (for scripts use: quillbox script FILE)");
  if (const std::string warning = message_directory_warning(settings); !warning.empty())
    std::cerr << "quillbox: " << warning << "\n";
  return TerminalStationStart{std::move(parsed).value(), std::move(setup), std::move(lock).value()};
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
