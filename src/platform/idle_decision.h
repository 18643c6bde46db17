// Whether the program is working or waiting, judged at its halts and idle polls from what it
// did in between: memory written, disk transfers run, bytes sent to the printer. A program that
// works between its polls runs on at full speed; one that only polls lets time pass.
#pragma once

#include <cstdint>

namespace quillbox::platform {

// What the machine saw at one look: the devices' running count of work and whether memory
// changed since the look before.
struct WorkSigns {
  std::uint64_t device_work = 0;
  bool memory_changed = false;
};

class IdleDecision {
 public:
  // Evidence of a work loop: this many polls in a row, each after work, before polls stop
  // halting. Brief bursts (the first rounds after a key, a redraw now and then) keep the pace of
  // the clock.
  static constexpr int kBusyPollsBeforeFullSpeed = 8;

  // Whether the program did anything since the last look. Each look starts the next stretch.
  bool worked_since_last_look(WorkSigns now) {
    const bool devices = now.device_work != device_work_seen_;
    device_work_seen_ = now.device_work;
    const bool before = work_before_halt_;
    work_before_halt_ = false;
    return before || devices || now.memory_changed;
  }

  // At an idle poll: true once the program has worked before enough polls in a row, so the
  // poll lets it run on instead of halting.
  bool runs_at_full_speed(WorkSigns now) {
    busy_polls_ = worked_since_last_look(now) ? busy_polls_ + 1 : 0;
    return busy_polls_ >= kBusyPollsBeforeFullSpeed;
  }

  // A halt sets the program's work up to it aside, so that a program nested in the halt starts
  // with its own record; what the halt itself let happen (ticks, keys, a whole pop-up) is not
  // the program's work. Returns what the end of the halt gives back.
  [[nodiscard]] bool set_aside_at_halt(WorkSigns now) { return worked_since_last_look(now); }
  void back_from_halt(WorkSigns now, bool set_aside) {
    worked_since_last_look(now);
    work_before_halt_ = set_aside;
  }

 private:
  std::uint64_t device_work_seen_ = 0;
  bool work_before_halt_ = false;  // the program's work up to the halt it is in
  int busy_polls_ = 0;             // polls in a row, each with work since the one before
};

}  // namespace quillbox::platform
