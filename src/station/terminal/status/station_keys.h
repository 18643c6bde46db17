// The station's own keys: Ctrl-] and then one key for the station rather than the PC. One table
// says what each key does and how the help names it, so that what the key does, the status row's
// menu, the usage and the notices that mention a key cannot drift apart.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "station/terminal/input/terminal_input.h"

namespace quillbox::station {

inline constexpr std::string_view kStationKeyName = "Ctrl-]";

enum class StationAction {
  Hold,       // holds the entry's modifiers for the next key
  CtrlBreak,  // presses Ctrl-Break on the PC's keyboard
  Dismiss,    // the user has seen what the status row says
  DropQueue,  // throws away the keys still waiting to be typed
  Leave,      // switches the PC off as a user would and ends the station
  LetGo,      // lets go of held modifiers: nothing else
};

struct StationKey {
  std::string_view key;  // after the station key, as the help names it ("x", "Esc")
  StationAction action;
  std::array<std::string_view, 2> holds;  // Hold's modifiers, as PcKeys names them
  // The status row's menu, wide and within 80 columns, and the usage's words (empty: not said
  // there). Side by side, keys of the same text share it ("l/r Shift", "l or r (one Shift)").
  std::string_view menu, short_menu, usage;
};

inline constexpr auto kStationKeys = std::to_array<StationKey>({
    {"s", StationAction::Hold, {"lshift", "rshift"}, "both Shifts", "both Shifts", "both Shifts for the next key"},
    {"l", StationAction::Hold, {"lshift"}, "left Shift", "Shift", "one Shift"},
    {"r", StationAction::Hold, {"rshift"}, "right Shift", "Shift", "one Shift"},
    {"c", StationAction::Hold, {"ctrl"}, "Ctrl", "Ctrl", "Ctrl"},
    {"a", StationAction::Hold, {"alt"}, "Alt", "Alt", "Alt"},
    {"b", StationAction::CtrlBreak, {}, "Ctrl-Break", "Break", "Ctrl-Break"},
    {"d", StationAction::Dismiss, {}, "dismiss", "dismiss", "dismiss what the status row says"},
    {"q", StationAction::DropQueue, {}, "drop keys", "drop", "throw away the keys still waiting to be typed"},
    // The usage's line on leaving names it, beside EXIT.
    {"x", StationAction::Leave, {}, "leave", "leave", ""},
    // Any key the table does not name does the same.
    {"Esc", StationAction::LetGo, {}, "", "", "nothing"},
});

// Ctrl-] itself, however the terminal reported it.
bool is_station_key(const HostKey& key);
// What the key after the station key does: its entry, or Esc's for a key the table lacks.
const StationKey& station_key_after(const HostKey& key);

// The key after the station key that does `action` ("q"), and the two together ("Ctrl-] q").
std::string_view station_key_of(StationAction action);
std::string station_keys_for(StationAction action);
// The row's menu while the station key waits, and the same within 80 columns.
std::string station_keys_menu();
std::string station_keys_short_menu();
// The row's reminder while nothing is said.
std::string station_keys_hint();
// The usage's lines on the station keys and on leaving, each ending in a line end.
std::string station_keys_usage();

}  // namespace quillbox::station
