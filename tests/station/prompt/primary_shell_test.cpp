// The primary command interpreter: EXIT switches the machine off through the BIOS's power
// management; a secondary one started from it just ends.
#include <gtest/gtest.h>

#include "station/prompt/shell_pc.h"

namespace quillbox::station {
namespace {

struct PrimaryShell : ShellPc {
  PrimaryShell() : ShellPc("qx-primary-shell", "ECHO READY\r\n\x1a") {}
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
