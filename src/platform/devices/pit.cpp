/*
 * Turns port writes into timer divisors and keeps a bounded, time-stamped log of what changes the
 * speaker's sound. A control write picks how the count bytes that follow are put together; a
 * finished channel 2 count and a change of port 61h bits 0-1 both go through log().
 */
#include "platform/devices/pit.h"

#include <cstdio>

namespace quillbox::platform {

std::string SpeakerEvent::describe() const {
  char buf[64];
  if (kind == Kind::Divisor) {
    const std::uint32_t d = value == 0 ? 65536u : value;
    std::snprintf(buf, sizeof buf, "divisor %u (%.1f Hz)", d, static_cast<double>(pc::port::kTimerInputHz) / d);
  } else if (value == 3) {
    std::snprintf(buf, sizeof buf, "speaker on");
  } else if (value == 0) {
    std::snprintf(buf, sizeof buf, "speaker off");
  } else {
    std::snprintf(buf, sizeof buf, "speaker bits %u", value);
  }
  return buf;
}

// The handlers hold this object and `clocks` by reference, so both must outlive their use by the
// bus.
void Pit::attach_ports(PortBus& bus, const std::uint64_t& clocks) {
  for (std::uint16_t p = kPitChannel0Port; p <= kPitControlPort; ++p)
    bus.attach(p, [this, p] { return read(p); }, [this, p, &clocks](std::uint8_t v) { write(p, v, clocks); });
  bus.attach(kSystemControlPort, [this] { return system_control(); },
             [this, &clocks](std::uint8_t v) { write_system_control(v, clocks); });
}

std::uint8_t Pit::read(std::uint16_t) {
  // Counter read-back is not needed by anything that runs here; a fixed value keeps reads harmless.
  return 0;
}

void Pit::write(std::uint16_t port, std::uint8_t value, std::uint64_t now) {
  if (port == kPitControlPort) {
    const int channel = value >> 6;
    if (channel == 3) return;  // read-back command
    const int access = (value >> 4) & 3;
    if (access == 0) return;  // counter latch command
    latch_[channel].access = access;
    // Restarts the byte order: a low byte still waiting for its high byte is abandoned.
    latch_[channel].high_next = access == 2;
    return;
  }
  write_count(port - kPitChannel0Port, value, now);
}

void Pit::write_count(int channel, std::uint8_t value, std::uint64_t now) {
  Latch& l = latch_[channel];
  std::uint32_t complete;
  if (l.access == 3) {
    if (!l.high_next) {
      l.pending = value;
      l.high_next = true;
      return;
    }
    // Low byte 1Bh followed by high byte 03h gives 031Bh, which is 795.
    complete = static_cast<std::uint32_t>(l.pending | (value << 8));
    l.high_next = false;
  } else if (l.access == 1) {
    complete = value;
  } else {
    complete = static_cast<std::uint32_t>(value) << 8;
  }
  divisor_[channel] = complete;
  if (channel == 2) log({now, SpeakerEvent::Kind::Divisor, complete});
}

void Pit::write_system_control(std::uint8_t value, std::uint64_t now) {
  // Going from 30h to 33h logs 3; going on to 13h logs nothing, as bits 0-1 stay the same.
  const bool changed = ((value ^ port61_) & 3) != 0;
  port61_ = value;
  if (changed) log({now, SpeakerEvent::Kind::Gate, static_cast<std::uint32_t>(value & 3)});
}

void Pit::log(SpeakerEvent event) {
  if (log_.size() >= kSpeakerLogLimit) {
    // Dropping 8192 events at once means the remaining ones are shifted down only once per 8192
    // additions.
    const std::size_t gone = kSpeakerLogLimit / 2;
    log_.erase(log_.begin(), log_.begin() + static_cast<std::ptrdiff_t>(gone));
    dropped_ += gone;
  }
  log_.push_back(event);
}

std::vector<SpeakerEvent> Pit::take_speaker_log() {
  std::vector<SpeakerEvent> out;
  out.swap(log_);
  dropped_ = 0;
  return out;
}

}  // namespace quillbox::platform
