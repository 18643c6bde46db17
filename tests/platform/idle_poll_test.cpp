// A poll that finds no key halts only while the program is idle: a loop that polls with nothing
// else happening lets time pass at every poll, one that works between its polls runs on at full
// speed, and the timer and the host still get their turns.
#include <gtest/gtest.h>

#include <functional>

#include "platform/machine.h"

namespace quillbox::platform {
namespace {

constexpr FarPtr kTimerHandler{0xF000, 0x0200};
constexpr std::uint32_t kWorkByte = 0x5000;
constexpr std::uint32_t kCursorByte = 0x0450;

// A machine whose only program polls in a loop, running `round` before each poll, until
// `rounds` rounds are done; then it waits for ever.
struct PollingMachine {
  explicit PollingMachine(std::function<void(Machine&, int)> round, int rounds) {
    m.install_code(kTimerHandler, "timer", [](Machine& mm, Regs&) { mm.out(kPicCommandPort, kNonSpecificEoi); });
    m.set_vector(0x08, kTimerHandler);
    m.pic().write(kPicDataPort, 0xFE);
    m.power_on([this, round, rounds]() -> FiberId {
      m.sti();
      for (; done < rounds; ++done) {
        round(m, done);
        m.idle_poll();
      }
      for (;;) m.halt();
    });
  }
  Machine m{MachineSettings{}};
  int done = 0;
};

TEST(IdlePoll, LoopsWithoutWorkHaltAtEveryPollAndWorkingLoopsRunAtFullSpeed) {
  struct Case {
    const char* what;
    std::function<void(Machine&, int)> round;
    int rounds_after_ten_ticks;  // an idle loop: the round the run resumed in, then one a tick
  };
  const Case cases[] = {
      {"nothing but the poll", [](Machine&, int) {}, 11},
      {"the same value stored again", [](Machine& m, int) { m.memory().write8(kWorkByte, 7); }, 11},
      {"a value stored and the old one put back",
       [](Machine& m, int) {
         m.memory().write8(kCursorByte, 9);
         m.memory().write8(kCursorByte, 0);
       },
       11},
      {"a new value each round", [](Machine& m, int i) { m.memory().write16(0, static_cast<std::uint16_t>(kWorkByte), static_cast<std::uint16_t>(i)); }, 1000},
      {"a byte to the printer each round", [](Machine& m, int) { m.out(kPrinterDataPort, 'x'); }, 1000},
  };
  for (const Case& c : cases) {
    PollingMachine pm(c.round, 1000);
    pm.m.run_until_idle();
    pm.m.advance_ticks(10);
    EXPECT_EQ(pm.done, c.rounds_after_ten_ticks) << c.what;
  }
}

TEST(IdlePoll, TicksDueWhileAProgramWorksReachItAtItsPolls) {
  PollingMachine pm([](Machine& m, int i) { m.memory().write16(0, static_cast<std::uint16_t>(kWorkByte), static_cast<std::uint16_t>(i)); }, 1000);
  pm.m.run_until_idle();
  pm.m.advance_ticks(100);
  EXPECT_EQ(pm.done, 1000);
  EXPECT_EQ(pm.m.ticks(), 100u);
}

TEST(IdlePoll, AWorkingProgramGivesTheHostItsTurnWhenAsked) {
  PollingMachine pm([](Machine& m, int i) { m.memory().write16(0, static_cast<std::uint16_t>(kWorkByte), static_cast<std::uint16_t>(i)); }, 1000);
  int asked = 0;
  pm.m.set_host_turn_check([&asked] { return ++asked % 100 == 0; });
  pm.m.run_until_idle();
  pm.m.advance_ticks(20);
  EXPECT_TRUE(pm.m.busy());
  EXPECT_LT(pm.done, 1000);
  const int before = pm.done;
  pm.m.run_until_idle();
  EXPECT_GT(pm.done, before) << "the host's next run goes on with the work";
  while (pm.m.busy()) pm.m.run_until_idle();
  EXPECT_EQ(pm.done, 1000);
}

}  // namespace
}  // namespace quillbox::platform
