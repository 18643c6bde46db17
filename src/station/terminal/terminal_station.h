// The interactive station: the virtual PC in the host terminal, following the wall clock.
#pragma once

#include <string>
#include <vector>

#include "platform/assembly/pc.h"
#include "station/host/host_signals.h"
#include "station/terminal/input/host_terminal.h"
#include "station/watch/message_watch.h"
#include "station/terminal/speaker_player.h"
#include "station/terminal/views/terminal_screen.h"

namespace quillbox::station {

// Runs until EXIT at the prompt, the station key's leave command, one of the signals `signals`
// watches, or the terminal closing. Leaving any way but EXIT switches the PC off as a user
// would: out of a pop-up, EXIT at the prompt, which removes the resident program first.
// Returns the process exit code (a signal's as a shell reports it). With a speaker player the
// PC's speaker is heard; with notice files the station says when new messages arrive in them.
// `warnings` stand on the status row until dismissed.
int run_terminal_station(platform::Pc& pc, HostTerminal& terminal, SpeakerPlayer* speaker = nullptr,
                         const NoticeFiles* notice = nullptr, SignalWatch* signals = nullptr,
                         const std::vector<std::string>& warnings = {});

// The active text page as the terminal shows it: cells, cursor, monochrome or colour.
ScreenImage capture_screen(platform::Machine& m);

}  // namespace quillbox::station
