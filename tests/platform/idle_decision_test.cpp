// The idle decision on its own: which signs count as work, how many working polls in a row it
// takes to run at full speed, and how a halt keeps the program's work apart from what happened
// while it waited.
#include <gtest/gtest.h>

#include "platform/idle_decision.h"

namespace quillbox::platform {
namespace {

constexpr WorkSigns kQuiet{};
constexpr WorkSigns memory_written() { return WorkSigns{0, true}; }
constexpr WorkSigns devices_at(std::uint64_t count) { return WorkSigns{count, false}; }

TEST(IdleDecision, MemoryWrittenOrDeviceWorkSinceTheLastLookIsWork) {
  struct Case {
    const char* what;
    WorkSigns first, second;
    bool worked_at_second;
  };
  const Case cases[] = {
      {"nothing at all", kQuiet, kQuiet, false},
      {"memory written", kQuiet, memory_written(), true},
      {"a disk transfer or a printer byte", kQuiet, devices_at(1), true},
      {"device work already seen", devices_at(3), devices_at(3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IdleDecision idle;
    idle.worked_since_last_look(c.first);
    EXPECT_EQ(idle.worked_since_last_look(c.second), c.worked_at_second);
  }
}

TEST(IdleDecision, OnlyAnUnbrokenRunOfWorkingPollsRunsAtFullSpeed) {
  IdleDecision idle;
  for (int i = 1; i < IdleDecision::kBusyPollsBeforeFullSpeed; ++i)
    EXPECT_FALSE(idle.runs_at_full_speed(memory_written())) << "poll " << i;
  EXPECT_FALSE(idle.runs_at_full_speed(kQuiet)) << "a quiet poll breaks the run";
  for (int i = 1; i < IdleDecision::kBusyPollsBeforeFullSpeed; ++i) idle.runs_at_full_speed(memory_written());
  EXPECT_FALSE(idle.runs_at_full_speed(kQuiet));
  for (int i = 1; i < IdleDecision::kBusyPollsBeforeFullSpeed; ++i) idle.runs_at_full_speed(memory_written());
  EXPECT_TRUE(idle.runs_at_full_speed(memory_written()));
  EXPECT_TRUE(idle.runs_at_full_speed(devices_at(1)));
  EXPECT_FALSE(idle.runs_at_full_speed(devices_at(1))) << "the same device count is no new work";
}

TEST(IdleDecision, AHaltKeepsTheWorkBeforeItAndDropsWhatHappenedWhileItWaited) {
  IdleDecision worked_then_halted;
  const bool set_aside = worked_then_halted.set_aside_at_halt(memory_written());
  // A program nested in the halt (a pop-up) starts with its own record.
  EXPECT_FALSE(worked_then_halted.worked_since_last_look(kQuiet));
  worked_then_halted.back_from_halt(memory_written(), set_aside);
  EXPECT_TRUE(worked_then_halted.worked_since_last_look(kQuiet));

  IdleDecision halted_idle;
  const bool nothing = halted_idle.set_aside_at_halt(kQuiet);
  halted_idle.back_from_halt(devices_at(5), nothing);  // the halt let a pop-up write a file
  EXPECT_FALSE(halted_idle.worked_since_last_look(devices_at(5)));
}

}  // namespace
}  // namespace quillbox::platform
