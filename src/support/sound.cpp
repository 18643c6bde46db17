#include "support/sound.h"

#include <cmath>

#include "pc/ports.h"

namespace quillbox::support {

namespace {

constexpr int kTuneFirstHigh = 350, kTuneFirstLow = 250;
constexpr int kTuneSweepStep = 10;
constexpr int kTuneHighRise = 50, kTuneLowRise = 1;
constexpr int kTuneSweepLimit = 16;  // the counter reaching this ends the tune: at most 15 sweeps

std::uint8_t low_byte(double value) {
  return static_cast<std::uint8_t>(static_cast<std::int64_t>(value) & 0xFF);
}

void sweep_down(Machine& m, int high, int low) {
  speaker_on(m);
  for (int f = high; f >= low; f -= kTuneSweepStep) tone(m, static_cast<float>(f));
  speaker_off(m);
}

}  // namespace

void speaker_on(Machine& m) {
  m.out(pc::port::kTimerControl, pc::port::kCounter2SquareWave);
  m.out(pc::port::kSystemControl, static_cast<std::uint8_t>(m.in(pc::port::kSystemControl) | pc::port::kSpeakerBits));
}

void tone(Machine& m, float frequency) {
  if (frequency == 0.0f) return;
  const float divisor = static_cast<float>(pc::port::kTimerInputHz) / frequency;
  const double high = std::floor(divisor / 256.0f);
  const double low = std::nearbyint(divisor - 256.0 * high);
  m.out(pc::port::kTimerCounter2, low_byte(low));
  m.out(pc::port::kTimerCounter2, low_byte(high));
}

void speaker_off(Machine& m) {
  m.out(pc::port::kSystemControl, static_cast<std::uint8_t>(m.in(pc::port::kSystemControl) & ~pc::port::kSpeakerBits));
}

void play_startup_tune(Machine& m, platform::FunctionRef<bool()> key_waiting) {
  int high = kTuneFirstHigh, low = kTuneFirstLow;
  for (int sweep = 1; sweep < kTuneSweepLimit; ++sweep) {
    sweep_down(m, high, low);
    high += kTuneHighRise;
    low += kTuneLowRise;
    if (key_waiting()) return;
  }
}

}  // namespace quillbox::support
