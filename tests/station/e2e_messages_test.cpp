// The message files on the Linux side, end to end with the real binary: "quillbox messages"
// printing what stations sent, and following a file while notes arrive and an erase cuts it.
#include <gtest/gtest.h>

#include <fstream>

#include "station/e2e_tmux.h"

namespace quillbox::station::e2e {
namespace {

// Both the scripted senders and the station under tmux get this value through --clock, so the
// sides run on one fixed time.
constexpr const char* kClock = "1991-03-15 09:30:00";

// A headless station of `user` on `shared` sends a note from `from` to `to` through the form.
void send_with_script(const fs::path& scratch, const std::string& user, const fs::path& shared, const std::string& from,
                      const std::string& to) {
  // Directory and script are named after the user, so ALICE gets c-ALICE and send-ALICE.qxs. A
  // second call for the same user in one scratch directory rewrites the same files, while
  // different users never share a C: drive.
  const fs::path c = scratch / ("c-" + user);
  fs::create_directories(c);
  // The fifth line is the station's own user name, which ends up in the record as "Message sent
  // by:", apart from the typed `from`. ALT and Q make the hot key that the script presses as
  // alt+q.
  std::ofstream(c / "QX.CFG", std::ios::binary) << "C:\\\r\nS:\\\r\n1\r\n0\r\n" << user << "\r\nALT\r\nQ\r\nN\r\n\x1A";
  // Loads QX at boot, so it is resident before the script's first key; the 10 ticks at the start
  // of the script give it time.
  std::ofstream(c / "AUTOEXEC.BAT", std::ios::binary) << "QX\r\n\x1A";
  const fs::path script = scratch / ("send-" + user + ".qxs");
  // The keys follow the form's field order: `from`, three enters, an n, six enters, `to`, enter,
  // then F10 to send. A field added to or taken from the form shifts everything after it, so the
  // name in `to` would land in the wrong place. The 40 ticks at the end let the send finish before
  // the run stops.
  std::ofstream(script) << "ticks 10\nkey alt+q\nticks 2\ntype " << from
                        << "\nkey enter\nkey enter\nkey enter\nkey n\n"
                           "key enter\nkey enter\nkey enter\nkey enter\nkey enter\nkey enter\ntype "
                        << to << "\nkey enter\nkey f10\nticks 40\n";
  const auto r = run_command(joined_quoted({QUILLBOX_BINARY, "script", script.string(), "--drive", "C=" + c.string(),
                                            "--drive", "S=" + shared.string(), "--clock", kClock}));
  // ASSERT leaves only this helper, not the calling test, which goes on and then fails on its own
  // checks too. It also requires the helper to return void.
  ASSERT_EQ(r.status, 0) << r.output;
}

class E2eMessages : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(shared_); }
  ScratchDirectory scratch_;
  // Built from scratch_.path, so it must stay declared after scratch_.
  fs::path shared_ = scratch_.path / "shared";
};

TEST_F(E2eMessages, PrintsEveryRecordInUtf8WithABlankLineBetween) {
  send_with_script(scratch_.path, "ALICE", shared_, "Smith, Joe", "BOB");
  send_with_script(scratch_.path, "ALICE", shared_, "Ann", "BOB");
  // The name is in lower case on purpose: it must still find the notes addressed to BOB.
  const auto r = run_command(joined_quoted({QUILLBOX_BINARY, "messages", "--shared", shared_.string(), "--user", "bob"}));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string bottom = "╚══════════════════════════════════════════════╝\n";
  const std::string top = "╔══════════════════════════════════════════════╗\n";
  EXPECT_EQ(r.output.substr(0, top.size()), top) << r.output;
  EXPECT_NE(r.output.find("║    From: Smith, Joe                          ║\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(bottom + "\n" + top), std::string::npos) << "one blank line between records\n" << r.output;
  // The last bottom border must start exactly its own length before the end, so even one extra
  // newline after it fails.
  EXPECT_EQ(r.output.size() - bottom.size(), r.output.rfind(bottom)) << "nothing after the last record";
  EXPECT_EQ(r.output.find('\r'), std::string::npos);
  EXPECT_EQ(r.output.find('\x1A'), std::string::npos);

  // Both notes went to BOB, so no broadcast file has been made in this directory.
  const auto none = run_command(joined_quoted({QUILLBOX_BINARY, "messages", "--shared", shared_.string(), "--everybody"}));
  EXPECT_NE(none.status, 0);
  EXPECT_NE(none.output.find("EVRYBODY.MSG does not exist"), std::string::npos) << none.output;
}

// What --follow printed, read from the file its output goes to, until `wanted` is in it.
std::string wait_for_output(const fs::path& file, const std::string& wanted) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  std::string text;
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream in(file, std::ios::binary);
    // Each look reads the file from its start and replaces the text, so nothing is counted twice.
    text.assign(std::istreambuf_iterator<char>(in), {});
    if (text.find(wanted) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return text;
}

TEST_F(E2eMessages, FollowPrintsNotesSentWhileItRunsAlsoAfterAnErase) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  for (const bool polling : {false, true}) {
    SCOPED_TRACE(polling ? "polling" : "inotify");
    ScratchDirectory scratch;
    const fs::path shared = scratch.path / "shared", output = scratch.path / "followed.txt";
    fs::create_directories(shared);
    TmuxServer tmux(scratch.path);
    // Sent before the follower starts: it must print what the file already holds, not only what is
    // added.
    send_with_script(scratch.path, "ALICE", shared, "First", "Everybody");
    const std::string follow = joined_quoted({QUILLBOX_BINARY, "messages", "--shared", shared.string(), "--everybody", "--follow"});
    // With exec the shell becomes the follower, so the tmux session runs quillbox itself.
    ASSERT_EQ(tmux.start("f", {"sh", "-c", std::string(polling ? "QUILLBOX_POLL_MESSAGES=1 " : "") + "exec " + follow + " > " +
                                                  shell_quoted(output.string())}).status, 0);
    ASSERT_NE(wait_for_output(output, "From: First").find("From: First"), std::string::npos);

    send_with_script(scratch.path, "BOB", shared, "Second", "Everybody");
    ASSERT_NE(wait_for_output(output, "From: Second").find("Message sent by: BOB"), std::string::npos);

    // An erase leaves one blank line; what comes after it is new again.
    std::ofstream(shared / "EVRYBODY.MSG", std::ios::binary | std::ios::trunc) << std::string(80, ' ') << "\r\n\x1A";
    // The file is now 83 bytes (80 spaces, CR, LF and the end mark), shorter than what the
    // follower has already read. It must notice the cut and go on from there, without missing
    // Third or repeating earlier notes.
    send_with_script(scratch.path, "CAROL", shared, "Third", "Everybody");
    const std::string shown = wait_for_output(output, "From: Third");
    std::vector<std::size_t> at;
    for (const char* from : {"From: First", "From: Second", "From: Third"}) {
      at.push_back(shown.find(from));
      // First and last position agree only if the text occurs once, or not at all; the order check
      // below catches the second case.
      EXPECT_EQ(shown.find(from), shown.rfind(from)) << from << " printed once\n" << shown;
    }
    // npos is the largest value, so a missing First or Second breaks the order by itself, but
    // positions such as 10, 500, npos would pass. Hence the separate test of the last one.
    EXPECT_TRUE(at[0] < at[1] && at[1] < at[2] && at[2] != std::string::npos) << shown;
    const std::string bottom = "╝\n";
    EXPECT_EQ(shown.find(bottom + "\n╔"), shown.find(bottom)) << "a blank line after the first record\n" << shown;
  }
}

std::string status_row(const std::string& capture) {
  const auto lines = capture_lines(capture);
  // The status row is the 26th line, index 25. A shorter capture gives an empty string, so a
  // search in it simply fails and the wait goes on.
  return lines.size() >= 26 ? lines[25] : std::string();
}

// A note sent by station A (headless) reaches station B in tmux: B's status row, bell and title
// say so, within 5 s when inotify sees the file and 10 s when only polling does; F1 takes the
// notice away, a broadcast brings its own, and Ctrl-] d dismisses it.
TEST_F(E2eMessages, NewNoteShowsOnTheStatusRowWithBellAndTitleUntilRead) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    bool polling;
    std::chrono::seconds limit;
  } cases[] = {{false, std::chrono::seconds(5)}, {true, std::chrono::seconds(10)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.polling ? "polling" : "inotify");
    ScratchDirectory scratch;
    const fs::path shared = scratch.path / "shared";
    fs::create_directories(shared);
    TmuxServer tmux(scratch.path);
    // The variable is set in both rounds, so a value inherited from the environment cannot decide
    // which way is tested.
    ASSERT_EQ(tmux.start("b", {"env", std::string("QUILLBOX_POLL_MESSAGES=") + (c.polling ? "1" : "0"), QUILLBOX_BINARY,
                               "station", "--home", (scratch.path / "home").string(), "--user", "bob", "--shared",
                               shared.string(), "--clock", kClock})
                  .status,
              0);
    ASSERT_TRUE(tmux.wait_for_text("b", "Activate by pressing ALT/Q")) << tmux.capture("b");
    // Checked before the note is sent, so that the flag seen as 1 later can only come from the
    // notice.
    EXPECT_EQ(tmux.pane_value("b", "#{window_bell_flag}"), "0");

    send_with_script(scratch.path, "ALICE", shared, "Carol", "BOB");
    const std::string notice = "1 new message for BOB: hot key, then F1";
    ASSERT_TRUE(tmux.wait_for(
        "b", [&](const std::string& s) { return status_row(s).find(notice) != std::string::npos; }, c.limit))
        << tmux.capture("b");
    EXPECT_EQ(tmux.pane_value("b", "#{pane_title}"), "Quillbox: 1 new message for BOB");
    EXPECT_EQ(tmux.pane_value("b", "#{window_bell_flag}"), "1");

    // The user reads the file: hot key, then F1.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // M-q is tmux's name for Alt+Q, the station's hot key.
    tmux.keys("b", {"M-q"});
    ASSERT_TRUE(tmux.wait_for_text("b", "F10 to SEND MESSAGE")) << tmux.capture("b");
    EXPECT_NE(status_row(tmux.capture("b")).find(notice), std::string::npos) << "the form alone reads nothing";
    tmux.keys("b", {"F1"});
    ASSERT_TRUE(tmux.wait_for_text("b", "From: Carol")) << tmux.capture("b");
    // The key hint returns to the row once the notice is gone. The station needs a moment to see
    // that the file was read, so this waits instead of looking once.
    ASSERT_TRUE(tmux.wait_for("b", [](const std::string& s) { return status_row(s).find("Ctrl-] station keys") != std::string::npos; }))
        << tmux.capture("b");
    EXPECT_EQ(tmux.pane_value("b", "#{pane_title}"), "Quillbox");
    // Leaves the message view before the broadcast arrives.
    tmux.keys("b", {"Escape"});

    send_with_script(scratch.path, "ALICE", shared, "Dave", "Everybody");
    ASSERT_TRUE(tmux.wait_for_text("b", "1 new broadcast: TYPE S:\\EVRYBODY.MSG", c.limit)) << tmux.capture("b");
    // Ctrl-] and d are two separate keys, sent in order. Nobody has read EVRYBODY.MSG here, so the
    // notice must go by the dismissal alone.
    tmux.keys("b", {"C-]", "d"});
    ASSERT_TRUE(tmux.wait_for("b", [](const std::string& s) { return status_row(s).find("Ctrl-] station keys") != std::string::npos; }))
        << tmux.capture("b");
    EXPECT_EQ(tmux.pane_value("b", "#{pane_title}"), "Quillbox");
  }
}

}  // namespace
}  // namespace quillbox::station::e2e
