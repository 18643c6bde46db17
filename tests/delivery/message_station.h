// A work station for the message program's own tests: a PC with drive C: (holding \qx.cfg) and a
// shared drive S: on host directories, booted to the prompt with QX resident, and helpers to pop
// it up, press keys and read the screen and the shared message files back.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/harness.h"
#include "platform/pc.h"
#include "station/station_programs.h"

namespace quillbox::testing {

namespace fs = std::filesystem;

// A fresh host directory, removed with everything in it at the end.
struct TempDirectory {
  TempDirectory() {
    std::string pattern = (fs::temp_directory_path() / "qx-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
    path = pattern;
  }
  ~TempDirectory() { fs::remove_all(path); }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  fs::path path;
};

struct StationSetup {
  std::string user = "ALICE";
  int main_background = 1;
  int reader_background = 4;
  platform::ClockStart clock{2026, 12, 22, 9, 41, 7};
  int ems_pages = 64;  // 0: no expanded-memory driver, so no EMMXXXX0 device
  fs::path printer_output;  // the printer's host file; empty: a fresh one of the station's own
};

constexpr const char* kHotKey = "alt+f3";
constexpr std::uint64_t kSettleTicks = 4;

inline std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of a message file, without their line ends; the end-of-file mark, when it is the last
// byte, is left off.
inline std::vector<std::string> file_lines(std::string bytes) {
  if (!bytes.empty() && bytes.back() == '\x1A') bytes.pop_back();
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(bytes.substr(start, at - start));
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

class MessageStation {
 public:
  // `shared` is the host directory behind S:, which several stations may share.
  MessageStation(const fs::path& shared, StationSetup setup = {})
      : setup_(setup), pc_(settings(shared, setup), station::station_registry()), harness_(pc_.machine()) {
    write_configuration();
    pc_.boot("COMMAND");
    run();
    harness_.type("QX\r");
    run();
    settle();
    prompt_screen_ = harness_.screen();
    for (int r = 1; r <= platform::Harness::kRows; ++r) prompt_rows_.push_back(harness_.row(r));
  }

  void run() {
    pc_.machine().run_until_idle();
    ASSERT_FALSE(pc_.machine().stopped()) << pc_.machine().fault_report();
  }
  // The hot key, then a clock tick, at which the kernel takes the pop-up.
  void pop_up() {
    settle();
    press(kHotKey);
    ticks(1);
  }
  // Clock ticks, one at a time, while `going_on` holds (a program polling the keyboard between
  // steps goes on only as time passes); false when it still held after `limit` ticks.
  bool ticks_while(const std::function<bool()>& going_on, int limit = 500) {
    for (int i = 0; i < limit; ++i) {
      if (!going_on()) return true;
      ticks(1);
    }
    return !going_on();
  }

  // The kernel ignores the keyboard for a few ticks after each switch.
  void settle() { ticks(kSettleTicks); }
  void ticks(std::uint64_t n) {
    harness_.ticks(n);
    run();
  }
  void press(const std::string& chord) {
    harness_.press(chord);
    run();
  }
  void type(const std::string& text) {
    harness_.type(text);
    run();
  }
  // Keys put straight into the BIOS keyboard buffer (scan code high, character low) before the
  // program looks again: keys typed ahead of a long step.
  void type_ahead(std::initializer_list<std::uint16_t> keys) {
    auto& mem = machine().memory();
    constexpr std::uint16_t kBios = 0x40, kTail = 0x1C, kFirst = 0x1E, kLimit = 0x3E;
    for (std::uint16_t key : keys) {
      const std::uint16_t tail = mem.read16(kBios, kTail);
      mem.write16(kBios, tail, key);
      mem.write16(kBios, kTail, static_cast<std::uint16_t>(tail + 2 == kLimit ? kFirst : tail + 2));
    }
  }

  // The screen as it stood at the prompt once QX had gone resident.
  const std::string& prompt_screen() const { return prompt_screen_; }
  const std::string& prompt_row(int r) const { return prompt_rows_.at(static_cast<std::size_t>(r - 1)); }

  // Screen cells as code page 437 bytes.
  std::string text(int row, int column, int count) const {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>(harness_.character(row, column + i));
    return s;
  }
  std::uint8_t attribute(int row, int column) const { return harness_.attribute(row, column); }

  std::optional<std::string> shared_file(const std::string& dos_name) const {
    for (const auto& e : fs::directory_iterator(shared_))
      if (upper(e.path().filename().string()) == upper(dos_name)) return read_bytes(e.path());
    return std::nullopt;
  }
  fs::path drive_c() const { return c_.path; }

  platform::Pc& pc() { return pc_; }
  platform::Harness& harness() { return harness_; }
  platform::Machine& machine() { return pc_.machine(); }

 private:
  static std::string upper(std::string s) {
    for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  }

  platform::MachineSettings settings(const fs::path& shared, const StationSetup& setup) {
    shared_ = shared;
    platform::MachineSettings s;
    s.clock = setup.clock;
    s.ems_pages = setup.ems_pages;
    s.drives['C'] = c_.path;
    s.drives['S'] = shared;
    s.printer_output = setup.printer_output.empty() ? paper_.path / "printer.out" : setup.printer_output;
    return s;
  }

  void write_configuration() const {
    std::ofstream cfg(c_.path / "QX.CFG", std::ios::binary);
    cfg << "C:\\\r\nS:\\\r\n"
        << setup_.main_background << "\r\n"
        << setup_.reader_background << "\r\n"
        << setup_.user << "\r\nalt\r\nf3\r\nn\r\n\x1A";
  }

  TempDirectory c_;
  TempDirectory paper_;  // the printer's host file lies here, on no drive
  fs::path shared_;
  StationSetup setup_;
  platform::Pc pc_;
  platform::Harness harness_;
  std::string prompt_screen_;
  std::vector<std::string> prompt_rows_;
};

}  // namespace quillbox::testing
