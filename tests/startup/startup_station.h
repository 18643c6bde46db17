// The test PC with a command interpreter and QX, drive C: on a fresh host directory, booted to the
// prompt; the test writes C:\QX.CFG (or leaves it out) and starts QX by typing at the prompt. The
// interpreter is the tests' own unless the test brings another.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/test_pc.h"
#include "startup/qx_programs.h"

namespace quillbox::program::testing {

namespace fs = std::filesystem;
using quillbox::testing::TestPc;

// Eight items, one per line, CR LF, with the end mark.
inline std::string configuration_file(const std::string& modifier, const std::string& key,
                                      const std::string& tune = "N", const std::string& swap = "C:\\",
                                      const std::string& main_background = "1") {
  const std::string items[] = {swap, "C:\\MSG\\", main_background, "0", "ALICE", modifier, key, tune};
  std::string text;
  for (const auto& item : items) text += item + "\r\n";
  return text + "\x1A";
}

class StartupStation : public TestPc {
 public:
  explicit StartupStation(platform::MachineSettings settings = default_settings(),
                          platform::dos::ProgramRegistry programs = quillbox::testing::test_shell_programs())
      : TestPc(std::move(settings), quillbox::testing::with_qx(std::move(programs))) {
    quillbox::testing::put_dos_program(drive_c());
  }

  static platform::MachineSettings default_settings() {
    platform::MachineSettings s;
    s.clock = platform::ClockStart{1991, 3, 14, 9, 30, 0};
    return s;
  }

  void put_file(const std::string& name, const std::string& bytes) const {
    std::ofstream(drive_c() / name, std::ios::binary) << bytes;
  }

  // Boots with `extra` among the programs and `first` as the first process.
  void boot_into(const std::string& first, std::vector<platform::dos::BuiltinProgram> extra) {
    boot(first, std::move(extra));
  }
  std::string file(const std::string& name) const { return quillbox::testing::read_bytes(drive_c() / name); }

  std::string row_text(int row) const { return harness().row(row); }
  // The row with trailing blanks removed.
  std::string trimmed_row(int row) const {
    std::string s = harness().row(row);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  // The row that holds `text`, searched from the bottom; 0 when none does.
  int last_row_with(const std::string& text) const {
    for (int r = platform::Harness::kRows; r >= 1; --r)
      if (harness().row(r).find(text) != std::string::npos) return r;
    return 0;
  }
};

}  // namespace quillbox::program::testing
