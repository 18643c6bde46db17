// A work station for the message program's own tests: the test PC with drive C: (holding
// \qx.cfg) and a shared drive S: on host directories, booted to the prompt with QX resident, and
// helpers to pop it up and read the shared message files back. The prompt is the tests' own
// command interpreter unless the test brings another (the station's tests bring the station's).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/test_pc.h"
#include "pc/bios_data_area.h"
#include "startup/qx_programs.h"

namespace quillbox::testing {

struct StationSetup {
  std::string user = "ALICE";
  int main_background = 1;
  int reader_background = 4;
  platform::ClockStart clock{2026, 12, 22, 9, 41, 7};
  int ems_pages = 64;  // 0: no expanded-memory driver, so no EMMXXXX0 device
  fs::path printer_output;  // the printer's host file; empty: a fresh one of the station's own
  ProgramBuild build = build_under_test();
};

constexpr const char* kHotKey = "alt+f3";
constexpr std::uint64_t kSettleTicks = 4;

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

class MessageStation : private PrinterPaper, public TestPc {
 public:
  // `shared` is the host directory behind S:, which several stations may share; QX joins
  // `programs`.
  MessageStation(const fs::path& shared, StationSetup setup = {},
                 platform::dos::ProgramRegistry programs = test_shell_programs())
      : TestPc(settings(shared, setup, paper.path), with_qx(std::move(programs), setup.build)), setup_(setup), shared_(shared) {
    write_configuration();
    put_dos_program(drive_c(), setup.build);
    boot();
    type("QX\r");
    settle();
    prompt_screen_ = harness().screen();
    for (int r = 1; r <= platform::Harness::kRows; ++r) prompt_rows_.push_back(harness().row(r));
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
  // Keys put straight into the BIOS keyboard buffer (scan code high, character low) before the
  // program looks again: keys typed ahead of a long step.
  void type_ahead(std::initializer_list<std::uint16_t> keys) {
    namespace bda = pc::bios_data;
    auto& mem = machine().memory();
    for (std::uint16_t key : keys) {
      const std::uint16_t tail = mem.read16(bda::kDataSegment, bda::kKeyBufferTail);
      mem.write16(bda::kDataSegment, tail, key);
      const auto next = static_cast<std::uint16_t>(tail + 2 == bda::kKeyBufferLimit ? bda::kKeyBufferFirst : tail + 2);
      mem.write16(bda::kDataSegment, bda::kKeyBufferTail, next);
    }
  }

  const fs::path& shared() const { return shared_; }
  fs::path printer_file() const { return setup_.printer_output.empty() ? paper.path / "printer.out" : setup_.printer_output; }

  // The screen as it stood at the prompt once QX had gone resident.
  const std::string& prompt_screen() const { return prompt_screen_; }
  const std::string& prompt_row(int r) const { return prompt_rows_.at(static_cast<std::size_t>(r - 1)); }

  std::optional<std::string> shared_file(const std::string& dos_name) const {
    for (const auto& e : fs::directory_iterator(shared_))
      if (upper(e.path().filename().string()) == upper(dos_name)) return read_bytes(e.path());
    return std::nullopt;
  }

 private:
  static std::string upper(std::string s) {
    for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  }

  static platform::MachineSettings settings(const fs::path& shared, const StationSetup& setup, const fs::path& paper) {
    platform::MachineSettings s;
    s.clock = setup.clock;
    s.ems_pages = setup.ems_pages;
    s.drives['S'] = shared;
    s.printer_output = setup.printer_output.empty() ? paper / "printer.out" : setup.printer_output;
    return s;
  }

  void write_configuration() const {
    std::ofstream cfg(drive_c() / "QX.CFG", std::ios::binary);
    cfg << "C:\\\r\nS:\\\r\n"
        << setup_.main_background << "\r\n"
        << setup_.reader_background << "\r\n"
        << setup_.user << "\r\nalt\r\nf3\r\nn\r\n\x1A";
  }

  StationSetup setup_;
  fs::path shared_;
  std::string prompt_screen_;
  std::vector<std::string> prompt_rows_;
};

}  // namespace quillbox::testing
