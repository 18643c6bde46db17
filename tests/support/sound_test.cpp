// Speaker tones through counter 2 and port 61h, and the start-up tune.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "pc/ports.h"
#include "support/sound.h"
#include "support_machine.h"

namespace quillbox::support {
namespace {

using testing::SupportMachine;

// Records every OUT to the timer and speaker ports and passes it on to the timer.
struct PortRecorder {
  // The port handlers keep `this` and a reference to the machine, so the recorder must stay where
  // it is and outlive any run that touches these ports.
  explicit PortRecorder(SupportMachine& s) {
    for (std::uint16_t port : {std::uint16_t{0x42}, std::uint16_t{0x43}}) {
      s.m.attach_port(port, [&s, port] { return s.m.pit().read(port); },
                      [this, &s, port](std::uint8_t v) {
                        writes.emplace_back(port, v);
                        s.m.pit().write(port, v, s.m.now());
                      });
    }
    s.m.attach_port(0x61, [&s] { return s.m.pit().system_control(); }, [this, &s](std::uint8_t v) {
      writes.emplace_back(0x61, v);
      s.m.pit().write_system_control(v, s.m.now());
    });
  }
  // One list for all three ports, so a test can check the order between ports too.
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
};

using Writes = std::vector<std::pair<std::uint16_t, std::uint8_t>>;

TEST(Sound, Tone1500LoadsDivisor795LowByteFirst) {
  SupportMachine s;
  PortRecorder ports(s);
  s.run([&] { tone(s.m, 1500); });
  EXPECT_EQ(ports.writes, (Writes{{0x42, 27}, {0x42, 3}}));
}

// The divisor's two bytes as the 32-bit real arithmetic gives them: divisor = input clock /
// frequency as a single, high = floor(divisor / 256), low = divisor - 256 * high rounded to
// nearest with ties to even. The host's own floating point is the reference for every frequency.
Writes divisor_bytes_from_reals(std::uint16_t frequency) {
  const float divisor = static_cast<float>(pc::port::kTimerInputHz) / static_cast<float>(frequency);
  const double high = std::floor(divisor / 256.0f);
  const double low = std::nearbyint(divisor - 256.0 * high);
  const auto byte = [](double v) { return static_cast<std::uint8_t>(static_cast<std::int64_t>(v) & 0xFF); };
  return {{0x42, byte(low)}, {0x42, byte(high)}};
}

TEST(Sound, ToneLoadsTheDivisorThatThe32BitRealGivesForEveryFrequency) {
  SupportMachine s;
  PortRecorder ports(s);
  for (std::uint32_t f = 1; f <= 0xFFFF; ++f) {
    ports.writes.clear();
    s.run([&] { tone(s.m, static_cast<std::uint16_t>(f)); });
    ASSERT_EQ(ports.writes, divisor_bytes_from_reals(static_cast<std::uint16_t>(f))) << f << " Hz";
  }
}

TEST(Sound, ToneZeroWritesNoPort) {
  SupportMachine s;
  PortRecorder ports(s);
  s.run([&] { tone(s.m, 0); });
  EXPECT_TRUE(ports.writes.empty());
}

TEST(Sound, SpeakerOnAndOffChangeOnlyTheTwoGateBits) {
  SupportMachine s;
  s.m.pit().write_system_control(0xF4, 0);
  PortRecorder ports(s);
  s.run([&] {
    speaker_on(s.m);
    EXPECT_EQ(s.m.pit().system_control(), 0xF7);
    tone(s.m, 1500);
    EXPECT_TRUE(s.m.pit().speaker_sounding());
    EXPECT_EQ(s.m.pit().channel2_divisor(), 795u);
    speaker_off(s.m);
    EXPECT_EQ(s.m.pit().system_control(), 0xF4);
  });
  EXPECT_EQ(ports.writes, (Writes{{0x43, 0xB6}, {0x61, 0xF7}, {0x42, 27}, {0x42, 3}, {0x61, 0xF4}}));
}

// The tune as the speaker log has it: one list of divisors per time the speaker was on.
std::vector<std::vector<std::uint32_t>> sweeps_heard(SupportMachine& s) {
  std::vector<std::vector<std::uint32_t>> sweeps;
  bool on = false;
  for (const auto& e : s.m.pit().speaker_log()) {
    if (e.kind == platform::SpeakerEvent::Kind::Gate) {
      // Both gate bits must be set for sound, and each such event starts a new sweep.
      on = e.value == 3;
      if (on) sweeps.emplace_back();
    } else {
      EXPECT_TRUE(on) << "a tone set while the speaker was off";
      // The check keeps back() from being called on an empty list when a tone comes too early.
      if (on) sweeps.back().push_back(e.value);
    }
  }
  EXPECT_FALSE(on) << "the speaker was left on";
  return sweeps;
}

constexpr double kTimerInputHz = pc::port::kTimerInputHz;
double hz(std::uint32_t divisor) { return kTimerInputHz / divisor; }

TEST(StartupTune, FifteenFallingSweepsEachStartingFiftyHertzHigher) {
  SupportMachine s;
  int polls = 0;
  s.run([&] { play_startup_tune(s.m, [&] { return ++polls, false; }); });
  const auto sweeps = sweeps_heard(s);
  ASSERT_EQ(sweeps.size(), 15u);
  EXPECT_EQ(polls, 15);
  for (std::size_t k = 1; k <= sweeps.size(); ++k) {
    const double high = 350 + 50.0 * (k - 1), low = 250 + 1.0 * (k - 1);
    const auto& sweep = sweeps[k - 1];
    // Steps of 10 Hz from the top while at or above the bottom.
    EXPECT_EQ(sweep.size(), static_cast<std::size_t>(std::floor((high - low) / 10)) + 1) << "sweep " << k;
    EXPECT_NEAR(hz(sweep.front()), high, high * high / kTimerInputHz) << "sweep " << k;
    const double last = high - 10.0 * (sweep.size() - 1);
    EXPECT_GE(last, low);
    EXPECT_NEAR(hz(sweep.back()), last, last * last / kTimerInputHz) << "sweep " << k;
  }
  EXPECT_EQ(sweeps[0].front(), 3409u);  // 350 Hz
  EXPECT_EQ(sweeps[0].back(), 4773u);   // 250 Hz
}

TEST(StartupTune, KeyWaitingStopsItAfterTheSweepInProgress) {
  SupportMachine s;
  int polls = 0;
  // The poll follows each sweep, so a true answer at the third leaves three whole sweeps.
  s.run([&] { play_startup_tune(s.m, [&] { return ++polls == 3; }); });
  EXPECT_EQ(sweeps_heard(s).size(), 3u);
  EXPECT_EQ(polls, 3);
}

// The poll the console gives the tune: INT 16h, a waiting key is read and so used up.
bool bios_key_waiting(Machine& m) {
  platform::Regs r;
  r.set_ah(0x01);
  m.int_(0x16, r);
  if (r.zf()) return false;
  // Function 0 waits for a key, so it is called only once function 1 has cleared ZF. AH is set
  // again because the first call returns the key in AX.
  r.set_ah(0x00);
  m.int_(0x16, r);
  return true;
}

TEST(StartupTune, AKeyPressedBeforeTheFirstPollStopsItThereAndIsUsedUp) {
  SupportMachine s;
  // Press and release of the A key; the release code is the press code with bit 7 set.
  const std::uint8_t key_a[] = {0x1E, 0x9E};
  s.m.push_scan_codes(key_a);
  bool left_waiting = true;
  s.run_ticking([&] {
    // The keyboard interrupt must get through for the scan codes to become a key the BIOS can
    // report.
    s.m.sti();
    play_startup_tune(s.m, [&] { return bios_key_waiting(s.m); });
    left_waiting = bios_key_waiting(s.m);
  });
  EXPECT_EQ(sweeps_heard(s).size(), 1u);
  EXPECT_FALSE(left_waiting);
}

}  // namespace
}  // namespace quillbox::support
