// A PC with the command interpreter and QX, drive C: on a fresh host directory, booted to the
// prompt; the test writes C:\QX.CFG (or leaves it out) and starts QX by typing at the prompt.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/harness.h"
#include "platform/pc.h"
#include "core/program.h"
#include "startup/message_program.h"
#include "station/station_programs.h"

namespace quillbox::program::testing {

namespace fs = std::filesystem;

// Eight items, one per line, CR LF, with the end mark.
inline std::string configuration_file(const std::string& modifier, const std::string& key,
                                      const std::string& tune = "N", const std::string& swap = "C:\\",
                                      const std::string& main_background = "1") {
  const std::string items[] = {swap, "C:\\MSG\\", main_background, "0", "ALICE", modifier, key, tune};
  std::string text;
  for (const auto& item : items) text += item + "\r\n";
  return text + "\x1A";
}

class StartupStation {
 public:
  explicit StartupStation(platform::MachineSettings settings = default_settings()) : settings_(std::move(settings)) {
    std::string pattern = (fs::temp_directory_path() / "qx-startup-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
    drive_c_ = pattern;
    settings_.drives['C'] = drive_c_;
  }
  ~StartupStation() {
    harness_.reset();
    pc_.reset();
    fs::remove_all(drive_c_);
  }

  static platform::MachineSettings default_settings() {
    platform::MachineSettings s;
    s.clock = platform::ClockStart{1991, 3, 14, 9, 30, 0};
    return s;
  }

  void put_file(const std::string& name, const std::string& bytes) const {
    std::ofstream(drive_c_ / name, std::ios::binary) << bytes;
  }

  // Boots to the prompt.
  void boot() { boot_into("COMMAND", {}); }
  // Boots with `extra` among the programs and `first` as the first process.
  void boot_into(const std::string& first, std::vector<platform::dos::BuiltinProgram> extra) {
    platform::dos::ProgramRegistry programs;
    station::register_station_programs(programs);
    register_message_program(programs);
    for (auto& program : extra) programs.add(std::move(program));
    pc_ = std::make_unique<platform::Pc>(settings_, std::move(programs));
    harness_ = std::make_unique<platform::Harness>(pc_->machine());
    pc_->boot(first);
    run();
  }
  std::string file(const std::string& name) const {
    std::ifstream in(drive_c_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Types a command line at the prompt and runs until the machine is idle again.
  void command(const std::string& line) {
    harness_->type(line + "\r");
    run();
  }
  void press(const std::string& chord) {
    harness_->press(chord);
    run();
  }
  void run() {
    pc_->machine().run_until_idle();
    ASSERT_FALSE(pc_->machine().stopped()) << pc_->machine().fault_report();
  }

  std::string text(int row, int column, int count) const {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>(harness_->character(row, column + i));
    return s;
  }
  std::string row_text(int row) const { return harness_->row(row); }
  // The row with trailing blanks removed.
  std::string trimmed_row(int row) const {
    std::string s = harness_->row(row);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::uint8_t attribute(int row, int column) const { return harness_->attribute(row, column); }

  // The row that holds `text`, searched from the bottom; 0 when none does.
  int last_row_with(const std::string& text) const {
    for (int r = platform::Harness::kRows; r >= 1; --r)
      if (harness_->row(r).find(text) != std::string::npos) return r;
    return 0;
  }
  // Free conventional memory as MEM reports it.
  long free_bytes() {
    command("MEM");
    const int r = last_row_with(" bytes free (");
    EXPECT_NE(r, 0) << "MEM printed no free memory line";
    return r == 0 ? -1 : std::stol(harness_->row(r));
  }

  platform::Pc& pc() { return *pc_; }
  platform::Machine& machine() { return pc_->machine(); }
  platform::Harness& harness() { return *harness_; }

 private:
  platform::MachineSettings settings_;
  fs::path drive_c_;
  std::unique_ptr<platform::Pc> pc_;
  std::unique_ptr<platform::Harness> harness_;
};

}  // namespace quillbox::program::testing
