#include "support/sound.h"

#include "pc/ports.h"

namespace quillbox::support {

namespace {

constexpr int kTuneFirstHigh = 350, kTuneFirstLow = 250;
constexpr int kTuneSweepStep = 10;
constexpr int kTuneHighRise = 50, kTuneLowRise = 1;
constexpr int kTuneSweepLimit = 16;  // the counter reaching this ends the tune: at most 15 sweeps

constexpr int kSingleSignificantBits = 24;

std::uint8_t low_byte(std::uint32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

int bit_length(std::uint32_t value) {
  int bits = 0;
  for (; value != 0; value >>= 1) ++bits;
  return bits;
}

// A positive quotient as a 32-bit real holds it: its 24 significant bits, rounded to nearest with
// ties to even, `fraction_bits` of them below the point.
struct SingleQuotient {
  std::uint32_t significand;
  int fraction_bits;
};

SingleQuotient single_quotient(std::uint32_t dividend, std::uint32_t divisor) {
  std::uint32_t significand = dividend / divisor;
  std::uint32_t rest = dividend % divisor;
  const int fraction_bits = kSingleSignificantBits - bit_length(significand);
  for (int i = 0; i < fraction_bits; ++i) {  // long division, one bit below the point a step
    rest <<= 1;
    significand <<= 1;
    if (rest >= divisor) {
      rest -= divisor;
      significand |= 1;
    }
  }
  if (2 * rest > divisor || (2 * rest == divisor && (significand & 1) != 0)) ++significand;
  return {significand, fraction_bits};
}

void sweep_down(Machine& m, int high, int low) {
  speaker_on(m);
  for (int f = high; f >= low; f -= kTuneSweepStep) tone(m, static_cast<std::uint16_t>(f));
  speaker_off(m);
}

}  // namespace

void speaker_on(Machine& m) {
  m.out(pc::port::kTimerControl, pc::port::kCounter2SquareWave);
  // The port is read first so that its other bits, which do not belong to the speaker, are kept.
  m.out(pc::port::kSystemControl, static_cast<std::uint8_t>(m.in(pc::port::kSystemControl) | pc::port::kSpeakerBits));
}

void tone(Machine& m, std::uint16_t frequency) {
  if (frequency == 0) return;
  // high = floor(divisor / 256); low = divisor - 256 * high rounded to nearest, ties to even
  // (so it may reach 256, whose low byte is written as 0).
  const SingleQuotient divisor = single_quotient(pc::port::kTimerInputHz, frequency);
  const std::uint32_t whole = divisor.significand >> divisor.fraction_bits;
  const std::uint32_t fraction = divisor.significand & ((1u << divisor.fraction_bits) - 1);
  const std::uint32_t half = 1u << (divisor.fraction_bits - 1);
  const bool rounds_up = fraction > half || (fraction == half && (whole & 1) != 0);
  const std::uint32_t high = whole >> 8;
  const std::uint32_t low = (whole & 0xFF) + (rounds_up ? 1 : 0);
  m.out(pc::port::kTimerCounter2, low_byte(low));
  m.out(pc::port::kTimerCounter2, low_byte(high));
}

void speaker_off(Machine& m) {
  m.out(pc::port::kSystemControl, static_cast<std::uint8_t>(m.in(pc::port::kSystemControl) & ~pc::port::kSpeakerBits));
}

void play_startup_tune(Machine& m, platform::FunctionRef<bool()> key_waiting) {
  int high = kTuneFirstHigh, low = kTuneFirstLow;
  // The fifteenth sweep runs from 1050 down towards 264.
  for (int sweep = 1; sweep < kTuneSweepLimit; ++sweep) {
    sweep_down(m, high, low);
    high += kTuneHighRise;
    low += kTuneLowRise;
    if (key_waiting()) return;
  }
}

}  // namespace quillbox::support
