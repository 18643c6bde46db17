// The message files on the Linux side, end to end with the real binary: "quillbox messages"
// printing what stations sent, and following a file while notes arrive and an erase cuts it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>

#include "station/prompt/e2e_tmux.h"

namespace quillbox::station::e2e {
namespace {

constexpr const char* kClock = "1991-03-15 09:30:00";

// A headless station of `user` on `shared` sends a note from `from` to `to` through the form.
void send_with_script(const fs::path& scratch, const std::string& user, const fs::path& shared, const std::string& from,
                      const std::string& to) {
  const fs::path c = scratch / ("c-" + user);
  fs::create_directories(c);
  std::ofstream(c / "QX.CFG", std::ios::binary) << "C:\\\r\nS:\\\r\n1\r\n0\r\n" << user << "\r\nALT\r\nQ\r\nN\r\n\x1A";
  std::ofstream(c / "AUTOEXEC.BAT", std::ios::binary) << "QX\r\n\x1A";
  const fs::path script = scratch / ("send-" + user + ".qxs");
  std::ofstream(script) << "ticks 10\nkey alt+q\nticks 2\ntype " << from
                        << "\nkey enter\nkey enter\nkey enter\nkey n\n"
                           "key enter\nkey enter\nkey enter\nkey enter\nkey enter\nkey enter\ntype "
                        << to << "\nkey enter\nkey f10\nticks 40\n";
  const auto r = run_command(joined_quoted({QUILLBOX_BINARY, "script", script.string(), "--drive", "C=" + c.string(),
                                            "--drive", "S=" + shared.string(), "--clock", kClock}));
  ASSERT_EQ(r.status, 0) << r.output;
}

std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class E2eMessages : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(shared_); }
  ScratchDirectory scratch_;
  fs::path shared_ = scratch_.path / "shared";
};

TEST_F(E2eMessages, PrintsEveryRecordInUtf8WithABlankLineBetween) {
  send_with_script(scratch_.path, "ALICE", shared_, "Smith, Joe", "BOB");
  send_with_script(scratch_.path, "ALICE", shared_, "Ann", "BOB");
  const auto r = run_command(joined_quoted({QUILLBOX_BINARY, "messages", "--shared", shared_.string(), "--user", "bob"}));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string bottom = "╚══════════════════════════════════════════════╝\n";
  const std::string top = "╔══════════════════════════════════════════════╗\n";
  EXPECT_EQ(r.output.substr(0, top.size()), top) << r.output;
  EXPECT_NE(r.output.find("║    From: Smith, Joe                          ║\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(bottom + "\n" + top), std::string::npos) << "one blank line between records\n" << r.output;
  EXPECT_EQ(r.output.size() - bottom.size(), r.output.rfind(bottom)) << "nothing after the last record";
  EXPECT_EQ(r.output.find('\r'), std::string::npos);
  EXPECT_EQ(r.output.find('\x1A'), std::string::npos);

  const auto none = run_command(joined_quoted({QUILLBOX_BINARY, "messages", "--shared", shared_.string(), "--everybody"}));
  EXPECT_NE(none.status, 0);
  EXPECT_NE(none.output.find("EVRYBODY.MSG does not exist"), std::string::npos) << none.output;
}

// What --follow printed, read from the file its output goes to, until `wanted` is in it (the
// limit a failure bound for a sanitizer build on a loaded machine).
std::string wait_for_output(const fs::path& file, const std::string& wanted) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string text;
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream in(file, std::ios::binary);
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
    send_with_script(scratch.path, "ALICE", shared, "First", "Everybody");
    const std::string follow = joined_quoted({QUILLBOX_BINARY, "messages", "--shared", shared.string(), "--everybody", "--follow"});
    ASSERT_EQ(tmux.start("f", {"sh", "-c", std::string(polling ? "QUILLBOX_POLL_MESSAGES=1 " : "") + "exec " + follow + " > " +
                                                  shell_quoted(output.string())}).status, 0);
    ASSERT_NE(wait_for_output(output, "From: First").find("From: First"), std::string::npos);

    send_with_script(scratch.path, "BOB", shared, "Second", "Everybody");
    ASSERT_NE(wait_for_output(output, "From: Second").find("Message sent by: BOB"), std::string::npos);

    // An erase leaves one blank line; what comes after it is new again.
    std::ofstream(shared / "EVRYBODY.MSG", std::ios::binary | std::ios::trunc) << std::string(80, ' ') << "\r\n\x1A";
    send_with_script(scratch.path, "CAROL", shared, "Third", "Everybody");
    const std::string shown = wait_for_output(output, "From: Third");
    std::vector<std::size_t> at;
    for (const char* from : {"From: First", "From: Second", "From: Third"}) {
      at.push_back(shown.find(from));
      EXPECT_EQ(shown.find(from), shown.rfind(from)) << from << " printed once\n" << shown;
    }
    EXPECT_TRUE(at[0] < at[1] && at[1] < at[2] && at[2] != std::string::npos) << shown;
    const std::string bottom = "╝\n";
    EXPECT_EQ(shown.find(bottom + "\n╔"), shown.find(bottom)) << "a blank line after the first record\n" << shown;
  }
}

constexpr auto kPollInterval = std::chrono::seconds(2);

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
    ASSERT_EQ(tmux.start("b", {"env", std::string("QUILLBOX_POLL_MESSAGES=") + (c.polling ? "1" : "0"), QUILLBOX_BINARY,
                               "station", "--home", (scratch.path / "home").string(), "--user", "bob", "--shared",
                               shared.string(), "--clock", kClock})
                  .status,
              0);
    ASSERT_TRUE(tmux.wait_for_text("b", "Activate by pressing ALT/Q")) << tmux.capture("b");
    // The prompt comes back once the start-up tune is over and QX is resident; a hot key before
    // that only ends the tune.
    ASSERT_TRUE(tmux.wait_for_text("b", "\nC:\\>\n")) << tmux.capture("b");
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
    tmux.keys("b", {"M-q"});
    ASSERT_TRUE(tmux.wait_for_text("b", "F10 to SEND MESSAGE")) << tmux.capture("b");
    EXPECT_NE(status_row(tmux.capture("b")).find(notice), std::string::npos) << "the form alone reads nothing";
    tmux.keys("b", {"F1"});
    ASSERT_TRUE(tmux.wait_for_text("b", "From: Carol")) << tmux.capture("b");
    ASSERT_TRUE(tmux.wait_for("b", [](const std::string& s) { return status_row(s).find("Ctrl-] station keys") != std::string::npos; }))
        << tmux.capture("b");
    EXPECT_EQ(tmux.pane_value("b", "#{pane_title}"), "Quillbox");
    // The reader takes keys once its PgDn prompt stands; an Esc before that is the drawing's.
    ASSERT_TRUE(tmux.wait_for_text("b", " PgDn ")) << tmux.capture("b");
    tmux.keys("b", {"Escape"});
    ASSERT_TRUE(tmux.wait_for("b", [](const std::string& s) { return s.find(" PgDn ") == std::string::npos; }))
        << tmux.capture("b");

    send_with_script(scratch.path, "ALICE", shared, "Dave", "Everybody");
    ASSERT_TRUE(tmux.wait_for_text("b", "1 new broadcast: TYPE S:\\EVRYBODY.MSG", c.limit)) << tmux.capture("b");
    tmux.keys("b", {"C-]", "d"});
    ASSERT_TRUE(tmux.wait_for("b", [](const std::string& s) { return status_row(s).find("Ctrl-] station keys") != std::string::npos; }))
        << tmux.capture("b");
    EXPECT_EQ(tmux.pane_value("b", "#{pane_title}"), "Quillbox");

    // B's own broadcast is no news to B.
    tmux.keys("b", {"M-q"});
    ASSERT_TRUE(tmux.wait_for_text("b", "F10 to SEND MESSAGE")) << tmux.capture("b");
    tmux.text("b", "Bob");
    ASSERT_TRUE(tmux.wait_for_text("b", "From: Bob")) << tmux.capture("b");
    tmux.keys("b", {"Enter", "Enter", "Enter", "n", "Enter", "Enter", "Enter", "Enter", "Enter", "Enter"});
    tmux.text("b", "Everybody");
    ASSERT_TRUE(tmux.wait_for_text("b", "Send message to: Everybody")) << tmux.capture("b");
    tmux.keys("b", {"Enter", "F10"});
    ASSERT_TRUE(tmux.wait_for("b", [](const std::string& s) { return s.find("F10 to SEND MESSAGE") == std::string::npos; }))
        << tmux.capture("b");
    EXPECT_EQ(file_bytes(shared / "EVRYBODY.MSG").find("Bob"), file_bytes(shared / "EVRYBODY.MSG").rfind("Bob"));
    EXPECT_NE(file_bytes(shared / "EVRYBODY.MSG").find("From: Bob"), std::string::npos);
    EXPECT_FALSE(tmux.wait_for(
        "b", [](const std::string& s) { return status_row(s).find("new broadcast") != std::string::npos; },
        kPollInterval + std::chrono::seconds(1)))
        << tmux.capture("b");
  }
}

// quillbox send fills the same form a person fills: with the same values and clock its record is
// byte for byte the one sent by hand (here by a script pressing the keys).
TEST_F(E2eMessages, SendWritesTheRecordTheFormWritesByHand) {
  const fs::path by_hand = scratch_.path / "by-hand", by_send = scratch_.path / "by-send";
  fs::create_directories(by_hand);
  fs::create_directories(by_send);
  const fs::path c = scratch_.path / "c-hand";
  fs::create_directories(c);
  std::ofstream(c / "QX.CFG", std::ios::binary) << "C:\\\r\nS:\\\r\n1\r\n0\r\nALICE\r\nALT\r\nQ\r\nN\r\n\x1A";
  std::ofstream(c / "AUTOEXEC.BAT", std::ios::binary) << "QX\r\n\x1A";
  const fs::path script = scratch_.path / "by-hand.qxs";
  std::ofstream(script) << "ticks 10\nkey alt+q\nticks 2\ntype Smith, Jürgen\nkey enter\ntype Acme Ltd\nkey enter\n"
                           "type 5551234567\nkey enter\nkey y\nkey enter\nkey space\nkey enter\nkey enter\nkey enter\n"
                           "key space\nkey enter\nkey enter\ntype BOB\nkey enter\nkey f10\nticks 40\n";
  const auto hand = run_command(joined_quoted({QUILLBOX_BINARY, "script", script.string(), "--drive", "C=" + c.string(),
                                               "--drive", "S=" + by_hand.string(), "--clock", kClock}));
  ASSERT_EQ(hand.status, 0) << hand.output;

  const auto sent = run_command(joined_quoted({QUILLBOX_BINARY, "send", "--to", "BOB", "--from", "Smith, Jürgen", "--of",
                                               "Acme Ltd", "--phone", "(555) 123-4567", "--urgent", "--returned-call",
                                               "--came-by", "--user", "alice", "--shared", by_send.string(), "--clock",
                                               kClock}));
  ASSERT_EQ(sent.status, 0) << sent.output;
  const std::string new_file = "BOB.MSG did not exist before: a new message file";
  EXPECT_NE(sent.output.find(new_file), std::string::npos) << sent.output;
  const std::string record = file_bytes(by_hand / "BOB.MSG");
  EXPECT_NE(record.find("From: Smith\xBF J\x81rgen"), std::string::npos) << "code page 437, the comma as the form keeps it";
  EXPECT_NE(record.find("Returned your call"), std::string::npos);
  EXPECT_EQ(file_bytes(by_send / "BOB.MSG"), record);
  const auto again = run_command(joined_quoted({QUILLBOX_BINARY, "send", "--to", "BOB", "--user", "alice", "--shared",
                                                by_send.string(), "--clock", kClock}));
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(again.output.find("did not exist"), std::string::npos) << "BOB.MSG was there\n" << again.output;
  // The broadcasts' file is everybody's: a first broadcast is no typing error.
  const auto broadcast = run_command(joined_quoted({QUILLBOX_BINARY, "send", "--to", "Everybody", "--user", "alice",
                                                    "--shared", by_send.string(), "--clock", kClock}));
  ASSERT_EQ(broadcast.status, 0) << broadcast.output;
  EXPECT_TRUE(fs::exists(by_send / "EVRYBODY.MSG"));
  EXPECT_EQ(broadcast.output.find("did not exist"), std::string::npos) << broadcast.output;
}

// A note that does not go out leaves the file as it was and says why: the program's own notice
// and status 1 when the program refused or failed, the value and status 2 when nothing was tried.
TEST_F(E2eMessages, SendFailsWithTheProgramsNoticeAndLeavesTheFileAlone) {
  send_with_script(scratch_.path, "ALICE", shared_, "First", "BOB");
  const std::string before = file_bytes(shared_ / "BOB.MSG");
  struct Case {
    std::vector<std::string> values;
    bool read_only;
    int status;
    std::string said;
  } cases[] = {
      {{"--to", "B:OB"}, false, 2, "--to 'B:OB' is no name DOS can give a file"},
      {{"--to", "PRN"}, false, 1, "BAD RECIPIENT NAME!"},
      {{"--to", "BOB"}, true, 1, "MESSAGE NOT SENT!"},  // a write-protected file
      {{"--to", "BOB", "--from", "Joe\x1b"}, false, 2, "--from holds U+001B"},
      {{"--to", "BOB", "--of", "Line\rtwo"}, false, 2, "--of holds U+000D"},
      {{"--to", "BOB", "--from", "Joe\x7f"}, false, 2, "--from holds U+007F"},
      {{"--to", "BOB", "--from", "5 \xE2\x82\xAC"}, false, 2, "--from holds U+20AC, which code page 437 does not have"},
      {{"--to", "EVERYBODY1"}, false, 2, "--to holds more than the field's 9 characters"},
      {{"--from", "Joe"}, false, 2, "send wants --to NAME"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    fs::permissions(shared_ / "BOB.MSG", c.read_only ? fs::perms::owner_read : fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> command = {QUILLBOX_BINARY, "send", "--shared", shared_.string(), "--clock", kClock};
    command.insert(command.end(), c.values.begin(), c.values.end());
    const auto r = run_command(joined_quoted(command));
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == c.status) << r.output;
    EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    EXPECT_EQ(file_bytes(shared_ / "BOB.MSG"), before);
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(shared_)) files.push_back(e.path().filename());
  EXPECT_EQ(files, std::vector<fs::path>{"BOB.MSG"}) << "no file made for a refused name";
  // A password in the message directory's URL is refused as what the user gave.
  const auto in_url = run_command(joined_quoted({QUILLBOX_BINARY, "send", "--shared", "smb://bob:secret@localhost/team",
                                                 "--to", "BOB", "--clock", kClock}));
  EXPECT_TRUE(WIFEXITED(in_url.status) && WEXITSTATUS(in_url.status) == 2) << in_url.output;
  EXPECT_NE(in_url.output.find("--shared smb://bob:secret@localhost/team: a password never goes in the URL"),
            std::string::npos) << in_url.output;
}

// "messages --count" says how many notes wait and how many broadcasts came since the user last
// printed them or read them at the station, for a shell prompt: status 0 when any, 1 when none.
// A station started with notes waiting says so on its status row at once.
TEST_F(E2eMessages, WaitingNotesAreCountedAndToldAtTheStart) {
  const fs::path c = scratch_.path / "c-bob";
  fs::create_directories(c);
  std::ofstream(c / "QX.CFG", std::ios::binary) << "C:\\\r\nS:\\\r\n1\r\n0\r\nBOB\r\nALT\r\nQ\r\nN\r\n\x1A";
  std::ofstream(c / "AUTOEXEC.BAT", std::ios::binary) << "QX\r\n\x1A";
  const std::vector<std::string> drives = {"--drive", "C=" + c.string(), "--drive", "S=" + shared_.string()};
  const auto quillbox = [&](std::vector<std::string> words) {
    words.insert(words.begin(), QUILLBOX_BINARY);
    words.insert(words.end(), drives.begin(), drives.end());
    CommandResult r = run_command(joined_quoted(words));
    r.status = WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
    return r;
  };
  const auto expect_count = [&](const std::string& said, int status) {
    const auto r = quillbox({"messages", "--count"});
    EXPECT_EQ(r.output, said);
    EXPECT_EQ(r.status, status) << said;
  };
  expect_count("BOB: 0 messages waiting, 0 new broadcasts\n", 1);
  send_with_script(scratch_.path, "ALICE", shared_, "Ann", "BOB");
  send_with_script(scratch_.path, "ALICE", shared_, "Joe", "BOB");
  send_with_script(scratch_.path, "ALICE", shared_, "Sue", "Everybody");
  expect_count("BOB: 2 messages waiting, 1 new broadcast\n", 0);
  EXPECT_NE(quillbox({"messages"}).output.find("From: Joe"), std::string::npos);
  expect_count("BOB: 2 messages waiting, 1 new broadcast\n", 0);  // the own file is read by erasing it
  EXPECT_NE(quillbox({"messages", "--everybody"}).output.find("From: Sue"), std::string::npos);
  expect_count("BOB: 2 messages waiting, 0 new broadcasts\n", 0);
  send_with_script(scratch_.path, "ALICE", shared_, "Tom", "Everybody");
  send_with_script(scratch_.path, "ALICE", shared_, "Kim", "Everybody");
  expect_count("BOB: 2 messages waiting, 2 new broadcasts\n", 0);

  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TmuxServer tmux(scratch_.path);
  std::vector<std::string> station = {QUILLBOX_BINARY, "station", "--clock", kClock};
  station.insert(station.end(), drives.begin(), drives.end());
  ASSERT_EQ(tmux.start("b", station).status, 0);
  ASSERT_TRUE(tmux.wait_for_text("b", "\nC:\\>\n")) << tmux.capture("b");
  const std::string told = "2 new messages for BOB: hot key, then F1; 2 new broadcasts";
  ASSERT_TRUE(tmux.wait_for("b", [&](const std::string& s) { return status_row(s).find(told) != std::string::npos; }))
      << tmux.capture("b");
  EXPECT_EQ(tmux.pane_value("b", "#{pane_title}"), "Quillbox: 2 new messages for BOB, 2 new broadcasts");
  // Reading the broadcasts at the prompt is looking at them, also for the shell.
  tmux.text("b", "TYPE S:\\EVRYBODY.MSG");
  tmux.keys("b", {"Enter"});
  ASSERT_TRUE(tmux.wait_for("b", [](const std::string& s) {
    return status_row(s).find("2 new messages for BOB: hot key, then F1") != std::string::npos &&
           status_row(s).find("broadcast") == std::string::npos;
  })) << tmux.capture("b");
  expect_count("BOB: 2 messages waiting, 0 new broadcasts\n", 0);
}

// What the station finds wrong in QX.CFG before it boots stands on its status row, where the user
// looks, until Ctrl-] d; the LF line ends with the command that mends them.
TEST_F(E2eMessages, ConfigurationWarningsStandOnTheStatusRowUntilDismissed) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    std::string configuration, said;
  } cases[] = {
      {"C:\\\nS:\\\n1\n0\nALICE\nALT\nQ\nN\n", "C:\\QX.CFG has LF line ends where QX needs CR LF"},
      {"C:\\\nS:\\\n1\n0\nALICE\nALT\nQ\nN\n", "Fix: quillbox config --dos-line-ends --drive C="},
      {"C:\\\r\nS:\\\r\n1\r\n0\r\nALICE\r\nALT\r\nF13\r\nN\r\n\x1A",
       "C:\\QX.CFG line 7: key 'F13' is not F1-F12 or A-Z, so the modifier alone pops up"},
      {"C:\\\r\nS:\\\r\n1\r\n0\r\nALICE\r\naLT\r\nQ\r\nN\r\n\x1A",
       "C:\\QX.CFG line 6: modifier 'aLT' is not ALT, CTR or SHF, so none is held"},
      {"C:\\\r\nS:\\\r\n1\r\n0\r\nPRN\r\nALT\r\nQ\r\nN\r\n\x1A",
       "C:\\QX.CFG line 5: the user PRN is a DOS device, not a message file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    ScratchDirectory scratch;
    const fs::path drive_c = scratch.path / "c";
    fs::create_directories(drive_c);
    std::ofstream(drive_c / "QX.CFG", std::ios::binary) << c.configuration;
    const std::string said = c.said.ends_with("C=") ? c.said + drive_c.string() + " (" : c.said;  // the whole command
    TmuxServer tmux(scratch.path);
    ASSERT_EQ(tmux.start("s", {QUILLBOX_BINARY, "station", "--drive", "C=" + drive_c.string(), "--drive",
                               "S=" + shared_.string()}).status, 0);
    ASSERT_TRUE(tmux.wait_for("s", [&](const std::string& s) { return status_row(s).find(said) != std::string::npos; }))
        << tmux.capture("s");
    tmux.keys("s", {"C-]", "d"});
    ASSERT_TRUE(tmux.wait_for("s", [](const std::string& s) { return status_row(s).find("Quillbox station") != std::string::npos; }))
        << tmux.capture("s");
  }
}

// F6 prints the own messages: a --printer file gets the printer's raw bytes (code page 437, CR LF),
// a |COMMAND gets the printout as UTF-8 text with LF line ends on its standard input.
TEST_F(E2eMessages, PrintingGoesRawToAFileAndAsUtf8ToACommand) {
  send_with_script(scratch_.path, "ALICE", shared_, "Jürgen", "BOB");
  const fs::path c = scratch_.path / "c-bob";
  fs::create_directories(c);
  std::ofstream(c / "QX.CFG", std::ios::binary) << "C:\\\r\nS:\\\r\n1\r\n0\r\nBOB\r\nALT\r\nQ\r\nN\r\n\x1A";
  std::ofstream(c / "AUTOEXEC.BAT", std::ios::binary) << "QX\r\n\x1A";
  const fs::path script = scratch_.path / "print.qxs";
  std::ofstream(script) << "ticks 10\nkey alt+q\nticks 3\nkey f6\nticks 40\n";
  const fs::path paper = scratch_.path / "paper.prn", piped = scratch_.path / "piped.txt";
  struct Case {
    std::string printer;
    fs::path lands_in;
    std::string from, line_end;
  } cases[] = {
      {paper.string(), paper, "From: J\x81rgen", "\r\n"},
      {"|cat > " + shell_quoted(piped.string()), piped, "From: Jürgen", "║\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.printer);
    const auto r = run_command(joined_quoted({QUILLBOX_BINARY, "script", script.string(), "--drive", "C=" + c.string(),
                                              "--drive", "S=" + shared_.string(), "--printer", k.printer}));
    ASSERT_EQ(r.status, 0) << r.output;
    // The command's run may still be writing when the PC is gone: bounded by a sanitizer build's pace.
    std::string printed;
    for (int i = 0; i < 600 && printed.find("Message sent by: ALICE") == std::string::npos; ++i) {
      printed = file_bytes(k.lands_in);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(printed.find(k.from), std::string::npos) << printed;
    EXPECT_NE(printed.find(k.line_end), std::string::npos) << printed;
    if (k.lands_in == piped) EXPECT_EQ(printed.find('\r'), std::string::npos);
  }
}

// A note that lands where no reader sees it (behind a stray end mark) is not reported sent: send
// counts the records a reader finds before and after.
TEST_F(E2eMessages, SendReportsANoteNoReaderSeesAsNotAppended) {
  send_with_script(scratch_.path, "ALICE", shared_, "First", "BOB");
  const std::string bytes = file_bytes(shared_ / "BOB.MSG");
  std::ofstream(shared_ / "BOB.MSG", std::ios::binary | std::ios::app) << "\r\n\x1A";  // the first mark stays
  const auto r = run_command(joined_quoted({QUILLBOX_BINARY, "send", "--shared", shared_.string(), "--clock", kClock,
                                            "--to", "BOB", "--from", "Joe"}));
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.output;
  EXPECT_NE(r.output.find("the note was not appended"), std::string::npos) << r.output;
  EXPECT_GT(file_bytes(shared_ / "BOB.MSG").size(), bytes.size() + 3) << "the program did append, out of sight";
}

// A QX.CFG with LF line ends: the station says so before it boots, with the command that converts
// it; the command gives every line CR LF and leaves a converted file as it is.
TEST_F(E2eMessages, LfLineEndsAreReportedWithTheCommandThatConvertsThem) {
  const fs::path c = scratch_.path / "c-lf";
  fs::create_directories(c);
  struct Case {
    std::string before, after;
    bool warned;
  } cases[] = {
      {"C:\\\nS:\\\n1\n0\nALICE\nALT\nQ\nN\n", "C:\\\r\nS:\\\r\n1\r\n0\r\nALICE\r\nALT\r\nQ\r\nN\r\n", true},
      {"C:\\\r\nS:\\\n1\r\n\x1A", "C:\\\r\nS:\\\r\n1\r\n\x1A", true},
      {"C:\\\r\nS:\\\r\n\x1A", "C:\\\r\nS:\\\r\n\x1A", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.before);
    std::ofstream(c / "QX.CFG", std::ios::binary | std::ios::trunc) << k.before;
    const auto station = run_command(joined_quoted({QUILLBOX_BINARY, "station", "--drive", "C=" + c.string(), "--drive",
                                                    "S=" + shared_.string()}) + " </dev/null");
    const std::string warning = "ends its lines with LF alone; DOS needs CR LF";
    EXPECT_EQ(station.output.find(warning) != std::string::npos, k.warned) << station.output;
    if (k.warned)
      EXPECT_NE(station.output.find("Convert it with: quillbox config --dos-line-ends --drive C=" + c.string()), std::string::npos)
          << station.output;
    const auto convert = run_command(joined_quoted({QUILLBOX_BINARY, "config", "--dos-line-ends", "--drive", "C=" + c.string()}));
    EXPECT_EQ(convert.status, 0) << convert.output;
    EXPECT_NE(convert.output.find(k.warned ? "now ends its lines with CR LF" : "already ends its lines with CR LF"),
              std::string::npos) << convert.output;
    EXPECT_EQ(file_bytes(c / "QX.CFG"), k.after);
  }
}

}  // namespace
}  // namespace quillbox::station::e2e
