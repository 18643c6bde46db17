// The kernel's buzz: a low rasp on the speaker that says "not now".
#include "kernel/resident/resident.h"
#include "pc/ports.h"

namespace quillbox::kernel {

namespace {
constexpr std::uint8_t kDivisorByte = 0xFA;  // FAFAh: about 18.6 Hz
constexpr int kBuzzRounds = 65535;
}  // namespace

void buzz(Machine& m) {
  m.out(pc::port::kTimerControl, pc::port::kCounter2SquareWave);
  m.out(pc::port::kTimerCounter2, kDivisorByte);
  m.out(pc::port::kTimerCounter2, kDivisorByte);
  const std::uint8_t old = m.in(pc::port::kSystemControl);
  m.out(pc::port::kSystemControl, static_cast<std::uint8_t>(old | pc::port::kSpeakerBits));
  // A busy loop: on this machine time passes only at idle points, so the buzz is as long as
  // the loop is on the host, which is next to nothing in virtual time.
  volatile int rounds = 0;
  while (rounds < kBuzzRounds) rounds = rounds + 1;
  m.out(pc::port::kSystemControl, old);
}

}  // namespace quillbox::kernel
