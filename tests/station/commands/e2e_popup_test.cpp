// "quillbox popup" in a floating window of tmux over a pane that runs another program: the form
// comes up at once, the keys fill it, F10 sends the record the station writes, the pop-up ends
// with the pop-up, and the pane's program carries on as it was.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>
#include <thread>

#include "station/prompt/e2e_tmux.h"

namespace quillbox::station::e2e {
namespace {

constexpr const char* kClock = "1991-03-15 09:30:00";
constexpr const char* kForm = "F10 to SEND MESSAGE";

std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The record a headless station of ALICE writes when her keys fill the form as below.
std::string record_by_script(const fs::path& scratch) {
  const fs::path c = scratch / "c-script", shared = scratch / "shared-script";
  fs::create_directories(c);
  fs::create_directories(shared);
  std::ofstream(c / "QX.CFG", std::ios::binary) << "C:\\\r\nS:\\\r\n1\r\n0\r\nALICE\r\nALT\r\nQ\r\nN\r\n\x1A";
  std::ofstream(c / "AUTOEXEC.BAT", std::ios::binary) << "QX\r\n\x1A";
  const fs::path script = scratch / "send.qxs";
  std::ofstream(script) << "ticks 10\nkey alt+q\nticks 2\ntype Ann Lee\nkey enter\ntype Acme\nkey enter\nkey enter\n"
                           "key y\nkey space\nkey enter\nkey enter\nkey enter\nkey enter\nkey enter\nkey enter\n"
                           "type BOB\nkey enter\nkey f10\nticks 40\n";
  const auto r = run_command(joined_quoted({QUILLBOX_BINARY, "script", script.string(), "--drive", "C=" + c.string(),
                                            "--drive", "S=" + shared.string(), "--clock", kClock}));
  EXPECT_EQ(r.status, 0) << r.output;
  return file_bytes(shared / "BOB.MSG");
}

// Pops `command` up over the pane `work` of `inner`, beside the test (display-popup waits for its
// window to close); the returned file appears once the window has closed.
fs::path pop_up(TmuxServer& inner, const std::string& command, const fs::path& scratch, const std::string& name) {
  const fs::path closed = scratch / (name + ".closed");
  run_command("(" + inner.command_line() + " display-popup -B -E -w 48 -h 24 -t work " + shell_quoted(command) +
              "; touch " + shell_quoted(closed.string()) + ") >/dev/null 2>&1 &");
  return closed;
}

// Whether `file` appears within a bound for a loaded machine and a sanitizer build.
bool appears(const fs::path& file) {
  for (int i = 0; i < 600; ++i) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(E2ePopup, SendsOverAnotherProgramsPaneAndLeavesItUntouched) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDirectory scratch;
  const fs::path shared = scratch.path / "shared", home = scratch.path / "home";
  fs::create_directories(shared);
  // ALICE's own station, set up once as the interactive station would be (without the tune).
  const auto created = run_command(joined_quoted({QUILLBOX_BINARY, "--home", home.string(), "--user", "alice",
                                                  "--shared", shared.string()}) + " </dev/null");
  ASSERT_NE(created.output.find("needs a terminal"), std::string::npos) << created.output;
  const fs::path cfg = home / "station-alice" / "QX.CFG";
  std::string config = file_bytes(cfg);
  config.replace(config.rfind("Y\r\n"), 1, "N");
  std::ofstream(cfg, std::ios::binary | std::ios::trunc) << config;

  // The pane's program, and a tmux client attached to its session inside a pane of another server.
  fs::create_directories(scratch.path / "outer");
  TmuxServer inner(scratch.path), outer(scratch.path / "outer");
  ASSERT_EQ(inner.start("work", {"sh", "-c", "echo pane program; exec cat"}).status, 0);
  ASSERT_EQ(outer.start("screen", {"sh", "-c", "exec " + inner.command_line() + " attach -t work"}).status, 0);
  ASSERT_TRUE(outer.wait_for_text("screen", "pane program")) << outer.capture("screen");
  ASSERT_TRUE(inner.wait_for_text("work", "pane program"));
  const std::string pane_before = inner.capture("work");

  const std::string popup = joined_quoted({QUILLBOX_BINARY, "popup", "--home", home.string(), "--user", "alice",
                                           "--shared", shared.string(), "--clock", kClock});
  const fs::path alices_closed = pop_up(inner, popup, scratch.path, "alice");
  ASSERT_TRUE(outer.wait_for_text("screen", kForm)) << outer.capture("screen");
  const auto lines = capture_lines(outer.capture("screen"));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[0].find("pane program"), std::string::npos) << "the pane shows beside the window";
  EXPECT_NE(lines[0].find("╔═[ Quillbox ]═"), std::string::npos) << outer.capture("screen");
  EXPECT_TRUE(outer.wait_for_text("screen", "ALICE: 0 messages waiting, 0 new broadcasts")) << "what waits, under it";

  outer.text("screen", "Ann Lee");
  outer.keys("screen", {"Enter"});
  outer.text("screen", "Acme");
  outer.keys("screen", {"Enter", "Enter", "y", "Space", "Enter", "Enter", "Enter", "Enter", "Enter", "Enter"});
  outer.text("screen", "BOB");
  ASSERT_TRUE(outer.wait_for_text("screen", "Send message to: BOB")) << outer.capture("screen");
  outer.keys("screen", {"Enter", "F10"});
  ASSERT_TRUE(appears(alices_closed)) << "the window closes with the pop-up\n" << outer.capture("screen");

  EXPECT_EQ(file_bytes(shared / "BOB.MSG"), record_by_script(scratch.path)) << "the station's record, byte for byte";
  EXPECT_EQ(inner.capture("work"), pane_before) << "nothing drawn into the pane";
  outer.text("screen", "still here");
  outer.keys("screen", {"Enter"});
  EXPECT_TRUE(inner.wait_for_text("work", "still here\nstill here")) << inner.capture("work");

  // BOB's pop-up (his default station, the start-up tune on) says his note waits; F1 reads it and
  // Esc ends the reader and the pop-up with it.
  const std::string bobs = joined_quoted({QUILLBOX_BINARY, "popup", "--home", home.string(), "--user", "bob",
                                          "--shared", shared.string()});
  const fs::path bobs_closed = pop_up(inner, bobs, scratch.path, "bob");
  ASSERT_TRUE(outer.wait_for_text("screen", "BOB: 1 message waiting, 0 new broadcasts")) << outer.capture("screen");
  ASSERT_TRUE(outer.wait_for_text("screen", kForm)) << outer.capture("screen");
  outer.keys("screen", {"F1"});
  ASSERT_TRUE(outer.wait_for_text("screen", "From: Ann Lee")) << outer.capture("screen");
  outer.keys("screen", {"Escape"});
  ASSERT_TRUE(appears(bobs_closed)) << outer.capture("screen");
  outer.text("screen", "and after");
  outer.keys("screen", {"Enter"});
  EXPECT_TRUE(inner.wait_for_text("work", "and after\nand after")) << inner.capture("work");

  // While the interactive station runs on the same C:, the pop-up is refused and says by whom.
  ASSERT_EQ(inner.start("station", {QUILLBOX_BINARY, "--home", home.string(), "--user", "alice", "--shared",
                                    shared.string()}).status, 0);
  ASSERT_TRUE(inner.wait_for_text("station", "C:\\>")) << inner.capture("station");
  const auto refused = run_command(popup + " </dev/null");
  EXPECT_NE(refused.output.find("the station of process"), std::string::npos) << refused.output;
  EXPECT_NE(WEXITSTATUS(refused.status), 0);
}

}  // namespace
}  // namespace quillbox::station::e2e
