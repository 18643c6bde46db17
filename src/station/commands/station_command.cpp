#include "station/commands/station_command.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>

#include "delivery/dos_devices.h"
#include "platform/host/cp437.h"
#include "platform/dos/drives/names.h"
#include "platform/dos/drives/smb_drive.h"
#include "platform/assembly/pc.h"
#include "station/host/command_words.h"
#include "station/commands/terminal_start.h"
#include "station/commands/config_command.h"
#include "station/host/host_signals.h"
#include "station/commands/messages_command.h"
#include "station/commands/popup_command.h"
#include "station/commands/send_command.h"
#include "station/host/station_configuration.h"
#include "station/terminal/input/host_terminal.h"
#include "station/terminal/status/station_keys.h"
#include "station/host/station_options.h"
#include "station/prompt/station_programs.h"
#include "station/host/share_check.h"
#include "station/host/station_lock.h"
#include "station/host/station_setup.h"
#include "startup/startup_sequence.h"
#include "station/terminal/terminal_station.h"

namespace quillbox::station {

// The own and the broadcast message file of the station's C:\QX.CFG, on a host directory or a
// share drive (watched through a connection of its own); nothing to watch when it cannot be
// read (the program then says so itself).
std::optional<NoticeFiles> notice_files(const platform::MachineSettings& settings) {
  const Result<MessageLocation> where = read_message_location(settings.drives);
  if (!where.ok()) return std::nullopt;
  std::shared_ptr<const platform::dos::Volume> share;
  const auto own = watched_message(settings, where.value(), where->user, share);
  const auto broadcast = watched_message(settings, where.value(), std::string(kBroadcastName), share);
  if (!own || !broadcast) return std::nullopt;
  return NoticeFiles{*own, *broadcast, platform::cp437_to_utf8(where->user),
                     platform::cp437_to_utf8(dos_message_path(where->message_directory, std::string(kBroadcastName))),
                     settings.drives.at('C')};
}

std::string quillbox_usage() {
  return std::string("usage: quillbox [station] [options]\n"
                     "       quillbox script FILE [options]\n") +
         messages_command_help() + send_command_help() + config_command_help() + popup_command_help() + "options:\n" + station_options_help() + "station options:\n" +
         station_command_help() +
         "  --version          the version, then nothing else\n"
         "  --help, -h         this usage; after a command (quillbox send --help), that command's\n"
         "\n"
         "At the station: the default station's hot key is Alt+Q (QX.CFG on its C: names it).\n" +
         station_keys_usage();
}

std::string quillbox_version() { return "quillbox " + std::string(program::kVersion) + "\n"; }

std::string station_command_help() {
  return "  --user NAME        the station's user (default: the login name)\n"
         "  --shared DIR       the shared message directory, drive S: (default: <home>/shared)\n"
         "  --home DIR         where default stations live (default: ~/.quillbox)\n"
         "  --sound            play the PC speaker through the sound device (off without one)\n";
}


namespace {

// What the station posts on its status row about its QX.CFG, the user name checked against the
// devices of the booted PC's DOS as the program's own file opening would meet them.
std::vector<std::string> station_warnings(platform::Pc& pc, const platform::MachineSettings& settings,
                                          const SetupWords& setup) {
  std::vector<std::string> warnings = configuration_notices(settings.drives, choosing_words(setup));
  if (const Result<MessageLocation> where = read_message_location(settings.drives);
      where.ok() && delivery::is_dos_device(pc.machine(), where->user))
    warnings.push_back("C:\\QX.CFG line 5: the user " + platform::cp437_to_utf8(where->user) +
                       " is a DOS device, not a message file name");
  return warnings;
}

}  // namespace

int run_station_command(const std::vector<std::string>& words) {
  for (const auto& w : words) {
    if (w == "--help" || w == "-h") {
      std::cout << quillbox_usage();
      return 0;
    }
    if (w == "--version") {
      std::cout << quillbox_version();
      return 0;
    }
  }
  Result<TerminalStationStart> start = prepare_terminal_station(words, "");
  if (!start.ok()) {
    std::cerr << start.error() << "\n";
    return kStationRefused;
  }
  const std::optional<NoticeFiles> notice = notice_files(start->options.settings);
  // Before the PC and the sound device start threads of their own, so that every thread has the
  // ending signals blocked and they reach the station's loop; blocked until the terminal is back.
  SignalWatch signals;
  platform::Pc pc(start->options.settings, station_registry(start->options.program));
  pc.boot();
  const std::vector<std::string> warnings = station_warnings(pc, start->options.settings, start->setup);
  return reporting_machine_faults([&] {
    HostTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
    std::optional<SpeakerPlayer> speaker;
    if (start->setup.sound) speaker.emplace();
    return run_terminal_station(pc, terminal, speaker ? &*speaker : nullptr, notice ? &*notice : nullptr, &signals,
                                warnings);
  });
}


}  // namespace quillbox::station

