// The kernel's buzz: a low rasp on the speaker that says "not now".
#include "kernel/resident.h"
#include "platform/pit.h"

namespace quillbox::kernel {

namespace {
constexpr std::uint8_t kChannel2SquareWave = 0xB6;
constexpr std::uint8_t kDivisorByte = 0xFA;  // FAFAh: about 18.6 Hz
constexpr std::uint8_t kSpeakerOn = 0x03;
constexpr int kBuzzRounds = 65535;
}  // namespace

void buzz(Machine& m) {
  m.out(platform::kPitControlPort, kChannel2SquareWave);
  m.out(platform::kPitChannel2Port, kDivisorByte);
  m.out(platform::kPitChannel2Port, kDivisorByte);
  const std::uint8_t old = m.in(platform::kSystemControlPort);
  m.out(platform::kSystemControlPort, static_cast<std::uint8_t>(old | kSpeakerOn));
  // A busy loop: on this machine time passes only at idle points, so the buzz is as long as
  // the loop is on the host, which is next to nothing in virtual time.
  volatile int rounds = 0;
  while (rounds < kBuzzRounds) rounds = rounds + 1;
  m.out(platform::kSystemControlPort, old);
}

}  // namespace quillbox::kernel
