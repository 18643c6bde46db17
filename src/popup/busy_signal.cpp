#include "popup/busy_signal.h"

#include "core/program.h"

namespace quillbox::program {

namespace {

constexpr std::uint16_t kTimerControlPort = 0x43;
constexpr std::uint16_t kTimerCounter2Port = 0x42;
constexpr std::uint16_t kSystemControlPort = 0x61;
constexpr std::uint8_t kCounter2SquareWave = 0xB6;
constexpr std::uint8_t kSpeakerOnBits = 0x03;
constexpr std::uint8_t kFirstToneLow = 0x33, kFirstToneHigh = 0x05;    // divisor 1331, about 896 Hz
constexpr std::uint8_t kSecondToneLow = 0x33, kSecondToneHigh = 0x06;  // divisor 1587, about 752 Hz

void load_counter2(Program& p, std::uint8_t low, std::uint8_t high) {
  p.m.out(kTimerCounter2Port, low);
  p.m.out(kTimerCounter2Port, high);
}

// The tone lasts as long as this count takes; the counter is the program's own word.
void count_through(Program& p) {
  auto counter = WordVar(p.data.memory(), p.data.at(layout::kScratch));
  for (counter.set(1); counter.get() <= kBusySignalCount; counter.set(static_cast<std::int16_t>(counter.get() + 1))) {
  }
}

}  // namespace

void sound_busy_signal(Program& p) {
  p.m.out(kTimerControlPort, kCounter2SquareWave);
  load_counter2(p, kFirstToneLow, kFirstToneHigh);
  const std::uint8_t kept = p.m.in(kSystemControlPort);
  p.m.out(kSystemControlPort, static_cast<std::uint8_t>(kept | kSpeakerOnBits));
  count_through(p);
  load_counter2(p, kSecondToneLow, kSecondToneHigh);
  count_through(p);
  p.m.out(kSystemControlPort, kept);
}

}  // namespace quillbox::program
