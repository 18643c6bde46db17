// The trap dispatcher inside a running program: a console failure goes to the routine armed
// last, and the routines that end the pop-up leave no file open behind them.
#include <gtest/gtest.h>

#include <functional>

#include "core/failure_traps.h"
#include "core/file_handles.h"
#include "startup/startup_station.h"

namespace quillbox::program::testing {
namespace {

constexpr std::uint32_t kProgramParagraphs = 0x1100;  // a 64 KB data segment above the PSP

struct Outcome {
  bool came_back = false;  // run_guarded returned to its caller
  bool staging_open = true;
  bool own_file_open = true;
  std::uint8_t attribute = 0;
  bool own_keys_offered = false;
  std::string from;
};

// Runs a program that opens the staging file for writing and the own message file for
// reading, arms `armed`, and fails inside run_guarded.
Outcome fail_with(StartupStation& s, Trap armed) {
  Outcome out;
  s.put_file("OWN.MSG", "a message\r\n\x1A");
  s.boot_into("TRAPTEST", {{"TRAPTEST", kProgramParagraphs, [&](Machine& m, const platform::dos::ProcessStart& start) {
                             Program p(m, {0, 0, static_cast<std::uint16_t>(start.psp + 0x10), 0});
                             p.console.initialise();
                             p.data.configuration_file_name().set("\\qx.cfg");
                             p.data.own_keys_offered().set(false);
                             p.data.from().set("Somebody");
                             p.console.open_for_writing(kStagingFileHandle, "C:\\STAGE.TMP");
                             p.console.write_text(kStagingFileHandle, "half a record");
                             p.console.open_for_reading(kOwnMessageFileHandle, "C:\\OWN.MSG");
                             arm(p, armed);
                             run_guarded(p, [&] { p.console.place_cursor(0, 1); });
                             out.came_back = true;
                             out.staging_open = p.console.is_open(kStagingFileHandle);
                             out.own_file_open = p.console.is_open(kOwnMessageFileHandle);
                             out.attribute = p.console.attribute();
                             out.own_keys_offered = p.data.own_keys_offered().get();
                             out.from = p.data.from().get();
                           }}});
  return out;
}

TEST(TrapDispatch, RoutinesThatEndThePopupResetItAndCloseEveryFile) {
  for (const Trap armed : {Trap::PopupEnding, Trap::OwnMessageFile, Trap::RecipientFile}) {
    SCOPED_TRACE(static_cast<int>(armed));
    StartupStation s;
    const Outcome out = fail_with(s, armed);
    ASSERT_TRUE(out.came_back);
    EXPECT_FALSE(out.own_file_open);
    EXPECT_FALSE(out.staging_open);
    EXPECT_EQ(s.file("STAGE.TMP"), "half a record\x1A") << "closed with its end mark";
    EXPECT_EQ(out.attribute, 0x2E) << "colours 14 on 2";
    EXPECT_TRUE(out.own_keys_offered);
    EXPECT_EQ(out.from, std::string(33, ' ')) << "From back to its reset value";
  }
}

TEST(TrapDispatch, TheErrorTrapClearsTheScreenAndEndsTheProgram) {
  StartupStation s;
  const Outcome out = fail_with(s, Trap::Error);
  EXPECT_FALSE(out.came_back);
  EXPECT_EQ(s.trimmed_row(1), "error");
  for (int r = 2; r <= 25; ++r) EXPECT_EQ(s.trimmed_row(r), "") << "row " << r;
  EXPECT_EQ(s.file("STAGE.TMP"), "half a record\x1A") << "ending the program closes its files";
}

TEST(TrapDispatch, StartupConfigurationTrapsWaitForAKeyThenEndTheProgram) {
  StartupStation s;
  const Outcome out = fail_with(s, Trap::BadConfiguration);
  EXPECT_EQ(s.trimmed_row(1), "\\qx.cfg does not contain the proper information.");
  s.press("f10");
  EXPECT_FALSE(out.came_back);
}

}  // namespace
}  // namespace quillbox::program::testing
