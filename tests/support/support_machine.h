// A machine with the BIOS for the support routines: the program's data segment and a way to run
// a routine in the machine's own context, with helpers to read the text screen and the speaker.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/machine.h"
#include "core/program_data.h"

namespace quillbox::support::testing {

using platform::Adapter;
using platform::FarPtr;
using platform::Machine;
using platform::MachineSettings;

constexpr std::uint16_t kDataSegment = 0x2000;

struct SupportMachine {
  explicit SupportMachine(Adapter adapter = Adapter::Cga) : m(settings_for(adapter)) { platform::bios::install(m); }

  static MachineSettings settings_for(Adapter adapter) {
    MachineSettings s;
    s.adapter = adapter;
    s.clock = platform::ClockStart{1991, 6, 30, 12, 0, 0};
    return s;
  }

  // Sets the BIOS clock count, which the BIOS's timer interrupt then counts on.
  void set_clock_count(std::uint32_t count) { m.memory().write32(0x40, 0x6C, count); }

  // Runs `body` in the machine's context until it returns or the machine idles.
  void run(std::function<void()> body) {
    m.power_on([body = std::move(body)]() -> platform::FiberId {
      body();
      return platform::kHostFiber;
    });
    m.run_until_idle();
  }

  // Runs `body` and lets clock ticks pass, one at a time, until it is done; gives the ticks it took.
  std::uint64_t run_ticking(std::function<void()> body, std::uint64_t limit = 100000) {
    bool done = false;
    m.power_on([&done, body = std::move(body)]() -> platform::FiberId {
      body();
      done = true;
      return platform::kHostFiber;
    });
    m.run_until_idle();
    std::uint64_t ticks = 0;
    while (!done && ticks < limit) {
      m.advance_ticks(1);
      ++ticks;
    }
    EXPECT_TRUE(done) << "still running after " << limit << " ticks";
    return ticks;
  }

  std::uint16_t screen_segment() const {
    return m.settings().adapter == Adapter::Mda ? platform::kMonoTextSegment : platform::kColourTextSegment;
  }
  std::uint8_t char_at(int row, int column, int page = 0) const {
    return m.memory().read8(screen_segment(), offset(page, row, column));
  }
  std::uint8_t attr_at(int row, int column, int page = 0) const {
    return m.memory().read8(screen_segment(), static_cast<std::uint16_t>(offset(page, row, column) + 1));
  }
  // The characters of a row from `column`, `count` of them.
  std::string text_at(int row, int column, int count, int page = 0) const {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>(char_at(row, column + i, page));
    return s;
  }
  // Fills page 0-3 of the screen with one cell value, so untouched cells can be told apart.
  void fill_screen(std::uint8_t character, std::uint8_t attribute) {
    for (std::uint16_t off = 0; off < 4 * 4096; off += 2) {
      m.memory().raw()[platform::FarPtr{screen_segment(), off}.linear()] = character;
      m.memory().raw()[platform::FarPtr{screen_segment(), static_cast<std::uint16_t>(off + 1)}.linear()] = attribute;
    }
  }

  std::vector<std::uint32_t> divisors() {
    std::vector<std::uint32_t> out;
    for (const auto& e : m.pit().speaker_log())
      if (e.kind == platform::SpeakerEvent::Kind::Divisor) out.push_back(e.value);
    return out;
  }

  static std::uint16_t offset(int page, int row, int column) {
    return static_cast<std::uint16_t>((row - 1) * 160 + (column - 1) * 2 + page * 4096);
  }

  Machine m;
  program::ProgramData data{m.memory(), kDataSegment};
};

}  // namespace quillbox::support::testing
