// A PC with DOS and the command interpreter only, C: on a scratch directory, booted to the prompt.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "scratch_directory.h"
#include "platform/assembly/harness.h"
#include "platform/assembly/pc.h"
#include "station/prompt/station_programs.h"

namespace quillbox::station {

struct ShellPc : ::testing::Test {
  explicit ShellPc(const std::string& name, const std::string& autoexec = {}) : scratch(name), dir(scratch.path) {
    if (!autoexec.empty()) std::ofstream(dir / "AUTOEXEC.BAT", std::ios::binary) << autoexec;
    platform::MachineSettings s;
    s.clock = platform::ClockStart{1991, 3, 15, 9, 30, 0};
    s.drives['C'] = dir;
    platform::dos::ProgramRegistry programs;
    register_station_programs(programs);
    pc = std::make_unique<platform::Pc>(s, programs);
    view = std::make_unique<platform::Harness>(pc->machine());
    pc->boot();
    pc->machine().run_until_idle();
  }
  ~ShellPc() override {
    view.reset();
    pc.reset();
  }
  test::ScratchDirectory scratch;  // C:, of this test alone
  std::filesystem::path dir;
  std::unique_ptr<platform::Pc> pc;
  std::unique_ptr<platform::Harness> view;
};

}  // namespace quillbox::station
