// A long run: thousands of pop-ups with random keys on one station. Every hot key must bring
// the form up before the keys are pressed. After every return to the prompt the interrupted
// screen, the vector table, a pattern the test wrote over all free memory, the memory chain and
// the host's open descriptors must be exactly as before. The count and the seed come from
// QX_LONG_RUN_POPUPS and QX_LONG_RUN_SEED; the seed is printed with any failure.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "station/prompt/reliability_station.h"

namespace quillbox::testing {
namespace {

// An unoptimised build (the sanitizer run) goes about twenty-five times slower; it runs fewer
// pop-ups by default and says so in its figure line.
#ifdef __OPTIMIZE__
constexpr int kDefaultPopups = 10000;
#else
constexpr int kDefaultPopups = 500;
#endif
constexpr std::uint32_t kDefaultSeed = 20261222;
constexpr std::uint16_t kColourTextSegment = 0xB800;
constexpr std::size_t kTextPageBytes = 80 * 25 * 2;
constexpr int kMostKeysPerPopup = 14;
constexpr int kMostEscapes = 30;

// Keys a user might press in the form, the reader, erase and print; F10 sends when a recipient
// has been confirmed.
const char* const kKeys[] = {"a",  "z",  "7",    "enter", "tab", "backspace", "left", "right", "up",
                             "down", "home", "end", "del", "space", "y", "n", "x", "b",
                             "f1", "f5", "f6", "pgdn", "pgup", "f10", "esc", "ins", ","};

std::uint64_t from_environment(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

int open_descriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// What must come back unchanged after every pop-up.
struct MachineView {
  std::vector<std::uint8_t> screen, vectors;
  std::vector<platform::dos::MemoryBlock> chain;
  platform::CursorState cursor;
  int descriptors = 0;
};

class LongRun {
 public:
  explicit LongRun(const fs::path& shared) : st_(shared) {
    st_.start_qx();
    fill_free_memory();
  }

  MachineView view() {
    MachineView v;
    auto& mem = st_.machine().memory();
    v.screen.resize(kTextPageBytes);
    mem.read_block(kColourTextSegment, 0, v.screen);
    v.vectors.resize(1024);
    mem.read_block(0, 0, v.vectors);
    v.chain = st_.pc().dos().arena().blocks();
    v.cursor = st_.harness().cursor();
    v.descriptors = open_descriptors();
    return v;
  }

  // Counts the bytes of free memory that no longer hold the pattern.
  std::size_t changed_free_bytes() {
    std::size_t changed = 0;
    auto& mem = st_.machine().memory();
    std::vector<std::uint8_t> now;
    for (const Region& r : free_regions_) {
      now.resize(r.pattern.size());
      mem.read_block(static_cast<std::uint16_t>(r.start >> 4), 0, now);
      if (now == r.pattern) continue;
      for (std::size_t i = 0; i < now.size(); ++i) changed += now[i] != r.pattern[i] ? 1 : 0;
    }
    return changed;
  }

  // One pop-up with up to kMostKeysPerPopup random keys, then Esc until the prompt is back.
  // Gives the keys pressed, for the failure report; `form_came_up` tells whether the pop-up was
  // up with its form on the screen before the first of them.
  std::string pop_up_with_random_keys(std::mt19937& random, bool& form_came_up) {
    st_.pop_up();
    form_came_up = !st_.at_prompt() && st_.form_shown();
    std::string pressed;
    const int keys = std::uniform_int_distribution<int>(0, kMostKeysPerPopup)(random);
    for (int i = 0; i < keys && !st_.at_prompt(); ++i) {
      const char* key = kKeys[std::uniform_int_distribution<std::size_t>(0, std::size(kKeys) - 1)(random)];
      pressed += std::string(key) + " ";
      st_.press(key);
      st_.ticks(1);
    }
    for (int i = 0; i < kMostEscapes && !st_.at_prompt(); ++i) {
      st_.press("esc");
      st_.ticks(1);
    }
    return pressed;
  }

  ReliabilityStation& station() { return st_; }
  std::uint32_t free_bytes() const {
    std::uint32_t n = 0;
    for (const Region& r : free_regions_) n += static_cast<std::uint32_t>(r.pattern.size());
    return n;
  }

 private:
  static std::uint8_t pattern(std::uint32_t linear) { return static_cast<std::uint8_t>((linear * 7u) ^ (linear >> 8)); }

  // Every free block below the video memory, past its MCB, filled with a pattern of its address.
  void fill_free_memory() {
    auto& mem = st_.machine().memory();
    for (const auto& b : st_.pc().dos().arena().blocks()) {
      if (b.owner != 0) continue;
      const std::uint32_t start = static_cast<std::uint32_t>(b.segment) << 4;
      const std::uint32_t length = static_cast<std::uint32_t>(b.paragraphs) << 4;
      for (std::uint32_t done = 0; done < length; done += 0x10000) {
        Region region{start + done, {}};
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(0x10000, length - done); ++i)
          region.pattern.push_back(pattern(region.start + i));
        for (std::uint32_t i = 0; i < region.pattern.size(); ++i)
          mem.write8(static_cast<std::uint16_t>(region.start >> 4), static_cast<std::uint16_t>(i), region.pattern[i]);
        free_regions_.push_back(std::move(region));
      }
    }
  }

  struct Region {
    std::uint32_t start;                // linear, a paragraph's; at most 64 KB follow
    std::vector<std::uint8_t> pattern;  // what it holds
  };
  ReliabilityStation st_;
  std::vector<Region> free_regions_;
};

TEST(LongRun, PopUpsWithRandomKeysLeaveScreenVectorsFreeMemoryChainAndDescriptorsAsTheyWere) {
  const int popups = static_cast<int>(from_environment("QX_LONG_RUN_POPUPS", kDefaultPopups));
  const auto seed = static_cast<std::uint32_t>(from_environment("QX_LONG_RUN_SEED", kDefaultSeed));
  SCOPED_TRACE("QX_LONG_RUN_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);

  TempDirectory shared;
  LongRun run(shared.path);
  ASSERT_GT(run.free_bytes(), 64u * 1024u) << "the program should have left most memory free";
  ASSERT_EQ(run.changed_free_bytes(), 0u);
  const MachineView before = run.view();
  ASSERT_FALSE(before.chain.empty());

  const auto started = std::chrono::steady_clock::now();
  for (int n = 1; n <= popups; ++n) {
    bool form_came_up = false;
    const std::string keys = run.pop_up_with_random_keys(random, form_came_up);
    auto& st = run.station();
    const std::string where = "pop-up " + std::to_string(n) + " with keys " + keys;
    ASSERT_FALSE(st.machine().stopped()) << where << ": " << st.machine().fault_report();
    ASSERT_TRUE(form_came_up) << where << ": the hot key brought no form";
    ASSERT_TRUE(st.at_prompt()) << where << ": not back at the prompt\n" << st.harness().screen();
    const MachineView after = run.view();
    ASSERT_TRUE(after.screen == before.screen) << where << ": the interrupted screen changed\n" << st.harness().screen();
    ASSERT_EQ(after.cursor.row, before.cursor.row) << where;
    ASSERT_EQ(after.cursor.column, before.cursor.column) << where;
    ASSERT_TRUE(after.vectors == before.vectors) << where << ": the vector table changed";
    ASSERT_TRUE(after.chain == before.chain) << where << ": the memory chain changed";
    ASSERT_EQ(after.descriptors, before.descriptors) << where << ": host descriptors";
    ASSERT_EQ(run.changed_free_bytes(), 0u) << where << ": free memory changed";
    ASSERT_FALSE(st.saw_dos_question()) << where;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%d pop-ups with random keys (seed %u) in %.1f s: %.0f pop-ups a second\n", popups, seed, seconds,
              popups / seconds);
}

}  // namespace
}  // namespace quillbox::testing
