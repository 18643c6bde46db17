// The primary command interpreter: EXIT switches the machine off through the BIOS's power
// management; a secondary one started from it just ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/harness.h"
#include "platform/pc.h"
#include "station/station_programs.h"

namespace quillbox::station {
namespace {

struct PrimaryShell : ::testing::Test {
  PrimaryShell() {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "AUTOEXEC.BAT", std::ios::binary) << "ECHO READY\r\n\x1a";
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
  ~PrimaryShell() override {
    view.reset();
    pc.reset();
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "qx-primary-shell";
  std::unique_ptr<platform::Pc> pc;
  std::unique_ptr<platform::Harness> view;
};

TEST_F(PrimaryShell, ExitAtTheSecondaryPromptReturnsAndAtThePrimaryOneSwitchesOff) {
  ASSERT_NE(view->screen().find("READY"), std::string::npos) << view->screen();
  view->type("COMMAND\r");  // a secondary interpreter: no AUTOEXEC.BAT, EXIT goes back
  view->type("EXIT\r");
  EXPECT_FALSE(pc->machine().powered_off());
  view->type("VER\r");
  EXPECT_NE(view->screen().find("Version"), std::string::npos) << view->screen();
  view->type("EXIT\r");
  EXPECT_TRUE(pc->machine().powered_off());
  EXPECT_FALSE(pc->machine().stopped()) << pc->machine().fault_report();
}

}  // namespace
}  // namespace quillbox::station
