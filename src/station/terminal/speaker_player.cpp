/*
 * Turns logged speaker events into square-wave samples and plays them through ALSA.
 * SpeakerPlayer::feed has the timeline cut the events into tones and queues them; the playing
 * thread takes blocks of samples through next_block and writes them with the mutex released, so a
 * blocking device does not hold up feed. When the queue is empty the thread carries on with the
 * held frequency, or sleeps if there is none. The timeline is used outside the mutex, so calls to
 * feed must not overlap.
 */
#include "station/terminal/speaker_player.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>

namespace quillbox::station {

namespace {

constexpr int kSampleRate = 44100;
constexpr int kBlockFrames = kSampleRate / 100;  // 10 ms per write
constexpr unsigned kDeviceLatencyMicroseconds = 60000;
constexpr std::int16_t kAmplitude = 5000;  // a PC speaker is loud; keep the square wave modest

// ALSA reports its troubles on standard error, which is the station's screen: say nothing there.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

// The host's sound device, open for 16-bit mono playback.
class SpeakerDevice {
 public:
  static std::unique_ptr<SpeakerDevice> open(const std::string& name) {
    // Set before the open, as a failing open is itself something ALSA would print about.
    snd_lib_error_set_handler(quiet_alsa);
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
    // One channel; the 1 after the rate lets ALSA resample when the hardware does not run at 44100
    // Hz.
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kSampleRate, 1,
                           kDeviceLatencyMicroseconds) < 0) {
      snd_pcm_close(pcm);
      return nullptr;
    }
    // The constructor is private, which rules out std::make_unique.
    return std::unique_ptr<SpeakerDevice>(new SpeakerDevice(pcm));
  }
  ~SpeakerDevice() {
    // Discards what the device has not yet played, so closing does not wait for it.
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
  }
  SpeakerDevice(const SpeakerDevice&) = delete;
  SpeakerDevice& operator=(const SpeakerDevice&) = delete;

  // Blocks until the device has taken the samples. After a pause the device has run dry; it is
  // set going again and the samples are written once more.
  void write(const std::vector<std::int16_t>& samples) {
    std::size_t done = 0;
    // Counts failures over the whole call, not in a row. After the third, or one that cannot be
    // recovered from, the rest of the block is dropped so the thread cannot hang here.
    int tries = 0;
    while (done < samples.size() && tries < 3) {
      const snd_pcm_sframes_t n =
          snd_pcm_writei(pcm_, samples.data() + done, static_cast<snd_pcm_uframes_t>(samples.size() - done));
      if (n >= 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      ++tries;
      if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return;
    }
  }

 private:
  explicit SpeakerDevice(snd_pcm_t* pcm) : pcm_(pcm) {}
  snd_pcm_t* pcm_;
};

// divisor_ is never 0, because feed stores 65536 in its place.
double SpeakerTimeline::frequency() const { return static_cast<double>(platform::kPitClockHz) / divisor_; }

std::vector<SpeakerTone> SpeakerTimeline::feed(const std::vector<platform::SpeakerEvent>& events) {
  std::vector<SpeakerTone> tones;
  // Kept in step with tones, entry for entry; fit_sweeps relies on equal lengths.
  std::vector<int> sweep_of;  // for each tone: its sweep when it was an instant tone, else -1
  for (const auto& event : events) {
    // The first event of all has no stretch before it to close.
    if (started_) {
      const double seconds = static_cast<double>(event.time - last_time_) / platform::kPitClockHz;
      // Compares addresses: only the batch's first event can close a stretch that began in an
      // earlier batch.
      const bool continues = &event == &events.front();  // the stretch the last batch left going
      if (sounding()) {
        // A tone replaced in the instant it was set still sounds a little; a gate switched on
        // just before its first tone is loaded does not.
        const bool instant = seconds == 0 && last_was_divisor_;
        if (instant || seconds > 0) {
          tones.push_back({frequency(), instant ? kInstantToneSeconds : seconds, continues});
          sweep_of.push_back(instant ? sweep_ : -1);
        }
      } else if (seconds > 0) {
        tones.push_back({0, seconds, continues});
        sweep_of.push_back(-1);
      }
    }
    // The state changes only after the stretch before the event is closed, since that stretch
    // sounded with the old divisor, gate and sweep number.
    started_ = true;
    last_time_ = event.time;
    last_was_divisor_ = event.kind == platform::SpeakerEvent::Kind::Divisor;
    if (last_was_divisor_) {
      // A counter loaded with 0 counts 65536, as on the real timer chip.
      divisor_ = event.value == 0 ? 65536u : event.value;
    } else {
      gate_bits_ = event.value;
      ++sweep_;
    }
  }
  fit_sweeps(tones, sweep_of);
  return tones;
}

// Works on runs of neighbouring tones with the same sweep number. Ten instant tones would last
// 0.25 s, over the limit, so each is cut to 0.15 / 10 = 15 ms; four need only 0.1 s and stay at 25
// ms. Tones with a real length carry -1, form runs of one and are left alone.
void SpeakerTimeline::fit_sweeps(std::vector<SpeakerTone>& tones, const std::vector<int>& sweep_of) {
  for (std::size_t first = 0; first < tones.size();) {
    std::size_t end = first + 1;
    while (end < tones.size() && sweep_of[first] >= 0 && sweep_of[end] == sweep_of[first]) ++end;
    const auto count = static_cast<double>(end - first);
    if (sweep_of[first] >= 0 && count * kInstantToneSeconds > kInstantSweepSeconds)
      for (std::size_t i = first; i < end; ++i) tones[i].seconds = kInstantSweepSeconds / count;
    first = end;
  }
}

void square_wave(double frequency, int rate, std::int16_t amplitude, double& phase, std::vector<std::int16_t>& out,
                 std::size_t count) {
  const double step = frequency / rate;
  for (std::size_t i = 0; i < count; ++i) {
    if (frequency <= 0) {
      out.push_back(0);
      continue;
    }
    // High for the first half of each cycle and low for the second. At 441 Hz and 44100 samples a
    // second the phase moves 0.01 per sample, about 100 samples a cycle.
    out.push_back(phase < 0.5 ? amplitude : static_cast<std::int16_t>(-amplitude));
    phase += step;
    // Keeps the phase within 0 to 1 whatever the step. Silence returns to the loop earlier and
    // leaves the phase as it was.
    phase -= std::floor(phase);
  }
}

SpeakerPlayer::SpeakerPlayer(const std::string& device)
    : device_(SpeakerDevice::open(device)), held_since_(std::chrono::steady_clock::now()) {
  // Started in the body, once all members are built, because play uses them at once. Without a
  // device there is no thread, which drain and the destructor test with joinable.
  if (device_) thread_ = std::thread([this] { play(); });
}

SpeakerPlayer::~SpeakerPlayer() {
  {
    std::lock_guard lock(mutex_);
    // Changed under the mutex so that the thread cannot check it, miss the notification and then
    // sleep for good.
    stopping_ = true;
  }
  wake_.notify_all();
  drained_.notify_all();
  // The thread must be gone before the members it uses are destroyed. Tones still queued are not
  // played, as next_block looks at stopping_ first.
  if (thread_.joinable()) thread_.join();
}

void SpeakerPlayer::feed(const std::vector<platform::SpeakerEvent>& events) {
  if (!device_ || events.empty()) return;
  const auto tones = timeline_.feed(events);
  {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // With an empty queue the thread has been sounding the held state since held_since_, so that
    // much has been heard. With tones still queued, the held stretch has not begun.
    const double already = queue_.empty() ? std::chrono::duration<double>(now - held_since_).count() : 0;
    for (SpeakerTone tone : tones) {
      // A 2 s tone that was held for 1.5 s before this batch closed it has 0.5 s left to play.
      if (tone.continues) tone.seconds -= already;
      // Drops what is shorter than one sample, including a stretch that went negative above.
      if (tone.seconds * kSampleRate >= 1) queue_.push_back(tone);
    }
    held_frequency_ = timeline_.sounding() ? timeline_.frequency() : 0;
    // Nothing was queued, so the new held state starts now; otherwise next_block sets the time
    // when the queue runs out.
    if (queue_.empty()) held_since_ = now;
  }
  wake_.notify_all();
}

void SpeakerPlayer::drain() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough: the last tone leaves it before its final block has been written,
  // and writing_queued_ covers that gap.
  drained_.wait(lock, [this] { return !thread_.joinable() || stopping_ || (queue_.empty() && !writing_queued_); });
}

bool SpeakerPlayer::next_block(std::vector<std::int16_t>& block) {
  block.clear();
  std::unique_lock lock(mutex_);
  // The thread is back for more, so its previous write has finished; only now may drain be told
  // that the queue is done.
  writing_queued_ = false;
  if (queue_.empty()) drained_.notify_all();
  for (;;) {
    if (stopping_) return false;
    if (!queue_.empty()) {
      SpeakerTone& tone = queue_.front();
      const auto frames = std::min<std::size_t>(kBlockFrames, static_cast<std::size_t>(std::lround(tone.seconds * kSampleRate)));
      // At least one sample, so that each pass makes progress on the tone.
      square_wave(tone.frequency, kSampleRate, kAmplitude, phase_, block, std::max<std::size_t>(frames, 1));
      tone.seconds -= static_cast<double>(block.size()) / kSampleRate;
      // Less than a sample is left, too little to write.
      if (tone.seconds * kSampleRate < 1) queue_.pop_front();
      if (queue_.empty()) held_since_ = std::chrono::steady_clock::now();
      writing_queued_ = true;
      return true;
    }
    if (held_frequency_ > 0) {
      // Only one block at a time, so that newly fed events are noticed after 10 ms of samples.
      // writing_queued_ stays false, and drain does not wait for a held tone.
      square_wave(held_frequency_, kSampleRate, kAmplitude, phase_, block, kBlockFrames);
      return true;
    }
    wake_.wait(lock);  // silent: nothing to write until the speaker changes
  }
}

void SpeakerPlayer::play() {
  std::vector<std::int16_t> block;
  block.reserve(kBlockFrames);
  while (next_block(block)) device_->write(block);
}

}  // namespace quillbox::station
