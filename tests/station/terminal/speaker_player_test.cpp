// The speaker as the station plays it: the log turned into tones of the right length, instant
// sweeps kept audible, the square wave, and a player with no sound device doing nothing.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "station/terminal/speaker_player.h"

namespace quillbox::station {
namespace {

using platform::SpeakerEvent;
// Event times count timer clock cycles, so one tick is kTick cycles and dividing by the clock rate
// gives its seconds.
constexpr std::uint64_t kTick = platform::kTickDivisor;
constexpr double kTickSeconds = static_cast<double>(kTick) / platform::kPitClockHz;

// Bit 0 is the timer gate and bit 1 the speaker data; only both together, the value 3, let a tone
// through.
SpeakerEvent gate(std::uint64_t time, std::uint32_t bits) { return {time, SpeakerEvent::Kind::Gate, bits}; }
SpeakerEvent divisor(std::uint64_t time, std::uint32_t value) { return {time, SpeakerEvent::Kind::Divisor, value}; }
double hz(std::uint32_t d) { return static_cast<double>(platform::kPitClockHz) / d; }

// The size check returns from this helper alone, which keeps the loop inside both vectors; the
// calling test then goes on with its next case.
void expect_tones(const std::vector<SpeakerTone>& got, const std::vector<SpeakerTone>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].frequency, want[i].frequency, 1e-9) << what << ", tone " << i;
    EXPECT_NEAR(got[i].seconds, want[i].seconds, 1e-9) << what << ", tone " << i;
    EXPECT_EQ(got[i].continues, want[i].continues) << what << ", tone " << i;
  }
}

TEST(SpeakerTimeline, EventsBecomeTonesOfTheirLength) {
  // Starting well after time zero shows that the silence before the first event is not reported as
  // a tone.
  const std::uint64_t t = 100 * kTick;
  struct Case {
    const char* what;
    std::vector<SpeakerEvent> events;
    std::vector<SpeakerTone> tones;
  } cases[] = {
      {"a sweep set in one instant: each tone briefly, none for the gate before the first",
       {gate(t, 3), divisor(t, 3409), divisor(t, 3616), divisor(t, 3849), gate(t, 0)},
       {{hz(3409), kInstantToneSeconds}, {hz(3616), kInstantToneSeconds}, {hz(3849), kInstantToneSeconds}}},
      {"a tone held over three ticks",
       {gate(t, 3), divisor(t, 795), gate(t + 3 * kTick, 0)},
       {{hz(795), 3 * kTickSeconds}}},
      {"two tones with a pause between",
       {gate(t, 3), divisor(t, 2000), gate(t + kTick, 0), gate(t + 3 * kTick, 3), divisor(t + 3 * kTick, 1000),
        gate(t + 4 * kTick, 0)},
       {{hz(2000), kTickSeconds}, {0, 2 * kTickSeconds}, {hz(1000), kTickSeconds}}},
      {"divisors loaded with the speaker off make no sound",
       {divisor(t, 795), divisor(t, 1000), divisor(t + kTick, 1200)},
       {{0, kTickSeconds}}},
      {"only the gate bit without the data bit is silent",
       {gate(t, 1), divisor(t, 795), gate(t + kTick, 0)},
       {{0, kTickSeconds}}},
      {"a divisor the ear cannot hear is silent",
       {gate(t, 3), divisor(t, 2), gate(t + kTick, 0)},
       {{0, kTickSeconds}}},
  };
  for (const auto& c : cases) {
    // A timeline keeps its state between feeds, so each case needs a fresh one. No case leaves the
    // speaker on, hence sounding() is false at the end.
    SpeakerTimeline timeline;
    expect_tones(timeline.feed(c.events), c.tones, c.what);
    EXPECT_FALSE(timeline.sounding()) << c.what;
  }
}

// From 1050 down to 260 in steps of 10 makes 80 tones. At one instant they share
// kInstantSweepSeconds equally instead of lasting kInstantToneSeconds each.
TEST(SpeakerTimeline, AnInstantSweepOfManyTonesIsAShortChirp) {
  const std::uint64_t t = 12 * kTick;
  std::vector<SpeakerEvent> events = {gate(t, 3)};
  for (std::uint32_t f = 1050; f >= 260; f -= 10) events.push_back(divisor(t, platform::kPitClockHz / f));
  events.push_back(gate(t, 0));
  // Taken before the second sweep is added: 82 events less the two gates leave the 80 tones.
  const std::size_t tones = events.size() - 2;
  events.push_back(gate(t, 3));  // the next sweep in the same instant keeps its own length
  events.push_back(divisor(t, 3409));
  events.push_back(divisor(t, 3616));
  events.push_back(gate(t, 0));

  SpeakerTimeline timeline;
  const auto got = timeline.feed(events);
  ASSERT_EQ(got.size(), tones + 2);
  double sweep = 0;
  for (std::size_t i = 0; i < tones; ++i) sweep += got[i].seconds;
  EXPECT_NEAR(sweep, kInstantSweepSeconds, 1e-9);
  EXPECT_NEAR(got[0].seconds, got[tones - 1].seconds, 1e-12);
  EXPECT_NEAR(got[tones].seconds, kInstantToneSeconds, 1e-12);
  EXPECT_NEAR(got[tones + 1].seconds, kInstantToneSeconds, 1e-12);
}

// A tone's length is known only when a later event ends it, so the first feed returns nothing. The
// 795 tone then ends after 2 ticks, and the 1000 tone runs from tick 2 to tick 5. Both are marked
// as continuing because an earlier batch had left them sounding; the pause from tick 5 to 6 lies
// within one batch and is not.
TEST(SpeakerTimeline, AToneLeftOnIsHeldUntilALaterBatchEndsIt) {
  SpeakerTimeline timeline;
  const std::uint64_t t = 7 * kTick;
  expect_tones(timeline.feed({gate(t, 3), divisor(t, 795)}), {}, "switched on");
  EXPECT_TRUE(timeline.sounding());
  EXPECT_NEAR(timeline.frequency(), hz(795), 1e-9);
  expect_tones(timeline.feed({divisor(t + 2 * kTick, 1000)}), {{hz(795), 2 * kTickSeconds, true}}, "changed");
  expect_tones(timeline.feed({gate(t + 5 * kTick, 0), gate(t + 6 * kTick, 3)}),
               {{hz(1000), 3 * kTickSeconds, true}, {0, kTickSeconds}}, "off and on again");
}

// A square wave changes sign twice a period, so a second of 250 Hz gives about 500 changes. Zero
// counts as not positive, and fewer than two samples give 0.
int sign_changes(const std::vector<std::int16_t>& samples) {
  int changes = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) changes += (samples[i] > 0) != (samples[i - 1] > 0);
  return changes;
}

TEST(SquareWave, HasItsFrequencyAndRunsOnAcrossWrites) {
  constexpr int kRate = 44100;
  for (double f : {250.0, 1500.9, 4000.0}) {
    double phase = 0;
    std::vector<std::int16_t> one;
    // kRate samples are one second, so the expected count is simply 2 * f; the tolerance covers
    // the edges at either end.
    square_wave(f, kRate, 1000, phase, one, kRate);
    EXPECT_NEAR(sign_changes(one), 2 * f, 2) << f << " Hz";
    EXPECT_EQ(*std::max_element(one.begin(), one.end()), 1000);
    EXPECT_EQ(*std::min_element(one.begin(), one.end()), -1000);

    double split_phase = 0;
    std::vector<std::int16_t> split;
    // The phase is passed on from call to call and the samples are appended. A 10 ms block holds
    // 2.5 periods of 250 Hz, so restarting the phase for each block would break the match with the
    // single write.
    for (int part = 0; part < 100; ++part) square_wave(f, kRate, 1000, split_phase, split, kRate / 100);
    EXPECT_EQ(split, one) << f << " Hz written in 10 ms blocks";
  }
  double phase = 0.3;
  std::vector<std::int16_t> silence;
  // Frequency 0 is how the timeline reports a pause: it must still give its full count of samples,
  // all zero, even from the middle of a period.
  square_wave(0, kRate, 1000, phase, silence, 10);
  EXPECT_EQ(silence, std::vector<std::int16_t>(10, 0));
}

TEST(SpeakerPlayer, WithoutASoundDeviceStaysSilentAndTakesEverything) {
  SpeakerPlayer player("quillbox-no-such-device");
  EXPECT_FALSE(player.playing());
  player.feed({gate(0, 3), divisor(0, 795)});  // nothing to play it on: no effect, no fault
}

// ALSA's file plugin writes what the device is given to a raw file: what the station would play.
TEST(SpeakerPlayer, PlaysTheTonesAsSquareWavesOfTheirLength) {
  // mkdtemp replaces the X characters in place, so the string must be writable, and dir then holds
  // the real name.
  std::string dir = (std::filesystem::temp_directory_path() / "qx-speaker-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string raw = dir + "/speaker.raw";
  {
    // The inner block destroys the player before the file is read.
    SpeakerPlayer player("file:FILE=" + raw + ",FORMAT=raw");
    if (!player.playing()) {
      // GTEST_SKIP returns from the test, so the directory has to be removed first.
      std::filesystem::remove_all(dir);
      GTEST_SKIP() << "ALSA has no file plugin here";
    }
    // A tone replaced at once (heard for the instant's length), then one held for a tick.
    player.feed({gate(kTick, 3), divisor(kTick, 795), divisor(kTick, 1193), gate(2 * kTick, 0)});
    player.drain();
  }
  std::ifstream in(raw, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Everything is in memory by now; removing the directory before the checks leaves nothing behind
  // when one fails.
  std::filesystem::remove_all(dir);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  // Copying bytes into the 16-bit vector avoids reading the string's buffer through a pointer of
  // another type.
  std::copy_n(bytes.data(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));

  constexpr double kRate = 44100;
  const auto instant = static_cast<std::size_t>(kInstantToneSeconds * kRate);
  const auto held = static_cast<std::size_t>(kTickSeconds * kRate);
  // The instant tone comes on top of the tick and is not taken out of it, hence the sum. This must
  // be an ASSERT, since the split below needs at least `instant` samples.
  ASSERT_NEAR(static_cast<double>(samples.size()), static_cast<double>(instant + held), 4);
  const std::vector<std::int16_t> first(samples.begin(), samples.begin() + static_cast<long>(instant));
  const std::vector<std::int16_t> second(samples.begin() + static_cast<long>(instant), samples.end());
  EXPECT_NEAR(sign_changes(first), 2 * hz(795) * kInstantToneSeconds, 3);
  // Divisor 1193 is about 1000 Hz, so a tick of 54.9 ms holds some 110 sign changes.
  EXPECT_NEAR(sign_changes(second), 2 * hz(1193) * kTickSeconds, 3);
}

}  // namespace
}  // namespace quillbox::station
