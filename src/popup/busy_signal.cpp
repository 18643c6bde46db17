#include "popup/busy_signal.h"

#include "core/program.h"
#include "pc/ports.h"

namespace quillbox::program {

namespace {

constexpr std::uint8_t kFirstToneLow = 0x33, kFirstToneHigh = 0x05;    // divisor 1331, about 896 Hz
constexpr std::uint8_t kSecondToneLow = 0x33, kSecondToneHigh = 0x06;  // divisor 1587, about 752 Hz

void load_counter2(Program& p, std::uint8_t low, std::uint8_t high) {
  p.m.out(pc::port::kTimerCounter2, low);
  p.m.out(pc::port::kTimerCounter2, high);
}

// The tone lasts as long as this count takes; the counter is the program's own word.
void count_through(Program& p) {
  auto counter = WordVar(p.data.memory(), p.data.at(layout::kScratch));
  for (counter.set(1); counter.get() <= kBusySignalCount; counter.set(static_cast<std::int16_t>(counter.get() + 1))) {
  }
}

}  // namespace

void sound_busy_signal(Program& p) {
  p.m.out(pc::port::kTimerControl, pc::port::kCounter2SquareWave);
  load_counter2(p, kFirstToneLow, kFirstToneHigh);
  const std::uint8_t kept = p.m.in(pc::port::kSystemControl);
  p.m.out(pc::port::kSystemControl, static_cast<std::uint8_t>(kept | pc::port::kSpeakerBits));
  count_through(p);
  load_counter2(p, kSecondToneLow, kSecondToneHigh);
  count_through(p);
  p.m.out(pc::port::kSystemControl, kept);
}

}  // namespace quillbox::program
