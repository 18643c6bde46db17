// The 8253/8254 interval timer (ports 40h-43h) and the speaker gate of port 61h. Channel 0
// ticks IRQ 0; channel 2 drives the speaker, and every change that shapes the sound is logged
// with its virtual time so that tests can hear it and the station can play it.
#pragma once

#include <cstdint>

#include <string>
#include <vector>

#include "pc/ports.h"
#include "platform/devices/port_bus.h"

namespace quillbox::platform {

// The host side reads the timer clock under this name too; the PC fact is pc::port::kTimerInputHz.
constexpr std::uint32_t kPitClockHz = pc::port::kTimerInputHz;
constexpr std::uint32_t kTickDivisor = 65536;  // channel 0 as the BIOS programs it: 18.2 Hz
constexpr std::uint16_t kPitChannel0Port = pc::port::kTimerCounter0;
constexpr std::uint16_t kPitChannel2Port = pc::port::kTimerCounter2;
constexpr std::uint16_t kPitControlPort = pc::port::kTimerControl;
constexpr std::uint16_t kSystemControlPort = pc::port::kSystemControl;
constexpr std::uint8_t kSpeakerGateBit = 0x01;
constexpr std::uint8_t kSpeakerDataBit = 0x02;

struct SpeakerEvent {
  enum class Kind { Divisor, Gate };
  std::uint64_t time = 0;  // PIT input clocks since boot
  Kind kind = Kind::Divisor;
  std::uint32_t value = 0;  // the divisor (0 meaning 65536), or port 61h bits 0-1

  // "divisor 795 (1500.9 Hz)" or "speaker on" / "speaker off" / "gate 1"
  std::string describe() const;
};

class Pit {
 public:
  std::uint8_t read(std::uint16_t port);
  void write(std::uint16_t port, std::uint8_t value, std::uint64_t now);

  std::uint8_t system_control() const { return port61_; }
  void write_system_control(std::uint8_t value, std::uint64_t now);
  // Installs the counters, the control port and the system control port (the speaker's gate) on
  // the bus; a write is stamped with `clocks` as it stands then (the machine's input clocks).
  void attach_ports(PortBus& bus, const std::uint64_t& clocks);

  std::uint32_t channel0_divisor() const { return divisor_[0] == 0 ? 65536u : divisor_[0]; }
  std::uint32_t channel2_divisor() const { return divisor_[2] == 0 ? 65536u : divisor_[2]; }
  bool speaker_sounding() const { return (port61_ & 3) == 3; }

  // The speaker log keeps the newest kSpeakerLogLimit events; when it is full the older half goes
  // and is counted, so a machine nobody listens to runs in constant memory.
  static constexpr std::size_t kSpeakerLogLimit = 16384;
  const std::vector<SpeakerEvent>& speaker_log() const { return log_; }
  std::vector<SpeakerEvent> take_speaker_log();
  // Events dropped from the log since it was last taken.
  std::uint64_t speaker_events_dropped() const { return dropped_; }

 private:
  struct Latch {
    int access = 3;      // 1 low byte only, 2 high byte only, 3 low then high
    bool high_next = false;
    std::uint16_t pending = 0;
  };
  void write_count(int channel, std::uint8_t value, std::uint64_t now);
  void log(SpeakerEvent event);

  Latch latch_[3];
  std::uint32_t divisor_[3] = {0, 18, 0};
  std::uint8_t port61_ = 0;
  std::vector<SpeakerEvent> log_;
  std::uint64_t dropped_ = 0;
};

}  // namespace quillbox::platform
