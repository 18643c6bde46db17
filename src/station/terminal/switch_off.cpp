/*
 * Queues Esc presses and two EXIT lines, then alternates feeding keys with single ticks until the
 * machine is off or the tick limit is reached.
 */
#include "station/terminal/switch_off.h"

#include <string>

#include "platform/host/keyboard_layout.h"
#include "station/terminal/wall_clock_ticks.h"

namespace quillbox::station {

namespace {
constexpr std::uint64_t kMostTicksToSwitchOff = 182;  // ten seconds of PC time
}  // namespace

void switch_off_as_a_user_would(platform::Machine& m, KeyFeeder& feeder) {
  feeder.clear();
  for (int i = 0; i < 3; ++i) feeder.add(*platform::chord_codes("esc"));
  for (char c : std::string("EXIT\rEXIT\r")) feeder.add(*platform::character_codes(static_cast<unsigned char>(c)));
  for (std::uint64_t tick = 0; tick < kMostTicksToSwitchOff && !m.powered_off(); ++tick) {
    feeder.feed(m, kMostKeysPerRound);
    // Feeding can already have switched the machine off, so its state is read again.
    if (!m.powered_off()) m.advance_ticks(1);
  }
}

}  // namespace quillbox::station
