// The PC's timer ticks as the wall clock owes them, for a loop that runs the PC in a terminal
// (the station, the pop-up alone): ticks since the start fall due at the timer's own rate, and a
// loop that slept replays at most a bounded number of them at once.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "pc/ports.h"

namespace quillbox::station {

inline constexpr double kTicksPerSecond = pc::port::kTimerInputHz / 65536.0;
inline constexpr auto kBusyTurn = std::chrono::milliseconds(10);     // a working PC gives way this often
inline constexpr auto kEscapeQuiet = std::chrono::milliseconds(30);  // a lone ESC is the key after this
inline constexpr std::size_t kMostKeysPerRound = 256;                // then the screen is drawn and time goes on

class WallClockTicks {
 public:
  using Clock = std::chrono::steady_clock;
  explicit WallClockTicks(std::uint64_t most_to_catch_up) : most_(most_to_catch_up) {}

  // The ticks to run now, at most the bound (those beyond it are let go); 0 when none is due.
  std::uint64_t take_due(Clock::time_point now) {
    const auto due = static_cast<std::uint64_t>(seconds_since_start(now) * kTicksPerSecond);
    if (due <= done_) return 0;
    const std::uint64_t run = std::min(due - done_, most_);
    done_ = due;
    return run;
  }
  // The ticks the wall clock has owed so far.
  std::uint64_t done() const { return done_; }
  // How long from `now` until the next tick falls due, at least a millisecond.
  std::chrono::milliseconds until_next(Clock::time_point now) const {
    const double next_tick = static_cast<double>(done_ + 1) / kTicksPerSecond;
    return std::chrono::milliseconds(std::max<long>(1, static_cast<long>((next_tick - seconds_since_start(now)) * 1000.0)));
  }

 private:
  double seconds_since_start(Clock::time_point now) const { return std::chrono::duration<double>(now - start_).count(); }

  Clock::time_point start_ = Clock::now();
  std::uint64_t most_;
  std::uint64_t done_ = 0;
};

}  // namespace quillbox::station
