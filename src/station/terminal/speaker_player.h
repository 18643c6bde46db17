// The virtual PC's speaker heard through the host's sound device: the speaker log (counter 2
// divisors and the gate bits of port 61h, stamped with PIT time) turned into square-wave tones
// and played by one thread that blocks on the device's writes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/devices/pit.h"

namespace quillbox::station {

// One stretch of speaker output; frequency 0 is silence.
struct SpeakerTone {
  double frequency = 0;
  double seconds = 0;
  bool continues = false;  // began before the batch that ended it, so part of it may be heard already
  friend bool operator==(const SpeakerTone&, const SpeakerTone&) = default;
};

// A tone set and replaced in the same instant of PIT time (a sweep runs as fast as the tones can
// be set, and time moves only in whole ticks) still gets this long to be heard...
constexpr double kInstantToneSeconds = 0.025;
// ...but all the tones of one such sweep (between the speaker going on and off) share at most this
// long, as a sweep on a PC is a short chirp: the start-up tune's longest has 79 tones.
constexpr double kInstantSweepSeconds = 0.15;

// Follows the speaker through the log, batch after batch. Each event closes the stretch since the
// event before it; the state after the last event goes on until a later batch closes it.
class SpeakerTimeline {
 public:
  std::vector<SpeakerTone> feed(const std::vector<platform::SpeakerEvent>& events);

  bool sounding() const { return (gate_bits_ & 3) == 3 && audible(frequency()); }
  double frequency() const;

 private:
  static bool audible(double hz) { return hz >= 20 && hz <= 20000; }

  // Shortens the tones of each sweep set in one instant to fit kInstantSweepSeconds.
  static void fit_sweeps(std::vector<SpeakerTone>& tones, const std::vector<int>& sweep_of);

  bool started_ = false;
  int sweep_ = 0;  // counts gate changes: the instant tones between two of them form one sweep
  std::uint64_t last_time_ = 0;
  bool last_was_divisor_ = false;
  std::uint32_t divisor_ = 65536;
  std::uint32_t gate_bits_ = 0;
};

// Square-wave samples of signed 16 bits; `phase` (0 to 1) runs on from one call to the next so
// that a tone split over several writes stays one wave.
void square_wave(double frequency, int rate, std::int16_t amplitude, double& phase, std::vector<std::int16_t>& out,
                 std::size_t count);

class SpeakerDevice;

class SpeakerPlayer {
 public:
  // Opens the sound device (an ALSA PCM name such as "default"); when it cannot be opened the
  // player stays silent and every call does nothing.
  explicit SpeakerPlayer(const std::string& device = "default");
  ~SpeakerPlayer();
  SpeakerPlayer(const SpeakerPlayer&) = delete;
  SpeakerPlayer& operator=(const SpeakerPlayer&) = delete;

  bool playing() const { return device_ != nullptr; }
  // The events since the last call, in order.
  void feed(const std::vector<platform::SpeakerEvent>& events);
  // Waits until every tone fed so far has gone to the device (a tone still held on goes on).
  void drain();

 private:
  void play();
  // The next block of samples to write: from the queue, or the held tone; false when stopping.
  bool next_block(std::vector<std::int16_t>& block);

  std::unique_ptr<SpeakerDevice> device_;
  SpeakerTimeline timeline_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<SpeakerTone> queue_;
  double held_frequency_ = 0;  // what the speaker does after the last event, until told more
  // When the queue ran dry: the held stretch has gone on in real time since then, so that much of
  // it is taken off when a later batch tells its length.
  std::chrono::steady_clock::time_point held_since_;
  bool writing_queued_ = false;  // the thread is writing a block taken from the queue
  std::condition_variable drained_;
  bool stopping_ = false;
  double phase_ = 0;
  std::thread thread_;
};

}  // namespace quillbox::station
