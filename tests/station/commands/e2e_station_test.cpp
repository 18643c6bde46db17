// The station binary end to end in tmux: the banner after boot, the form after the hot key in its
// colours, Esc giving the prompt back, leaving through the station key, and a message typed in one
// station's pane read in another's over one shared directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>

#include "station/prompt/e2e_tmux.h"

namespace quillbox::station::e2e {
namespace {

constexpr const char* kClock = "1991-03-15 09:30:00";

// A station of `user` under its own home, on the shared directory `shared`.
std::vector<std::string> station_command(const fs::path& home, const std::string& user, const fs::path& shared) {
  return {QUILLBOX_BINARY, "station", "--home", home.string(), "--user", user, "--shared", shared.string(),
          "--clock", kClock};
}

std::string line_of(const std::string& capture, int row) {
  const auto lines = capture_lines(capture);
  return row >= 1 && row <= static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(row - 1)] : std::string();
}

// QX resident: the banner is drawn and the prompt is back under it.
bool at_prompt_with_banner(const std::string& screen, const std::string& hot_key = "ALT/Q") {
  const auto lines = capture_lines(screen);
  if (lines.size() < 25 || lines[3].find("Activate by pressing " + hot_key) == std::string::npos) return false;
  for (std::size_t r = 5; r < 25; ++r)
    if (lines[r].rfind("C:\\>", 0) == 0 && lines[r].size() == 4) return true;
  return false;
}

std::function<bool(const std::string&)> prompt_with_banner(const std::string& hot_key = "ALT/Q") {
  return [hot_key](const std::string& screen) { return at_prompt_with_banner(screen, hot_key); };
}

bool form_finished(const std::string& screen) {
  return line_of(screen, 4).find("Date: 03-15-1991") != std::string::npos &&
         line_of(screen, 23).find("Esc to QUIT           F10 to SEND MESSAGE") != std::string::npos;
}

class E2eStation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    tmux_ = std::make_unique<TmuxServer>(scratch_.path);
    fs::create_directories(scratch_.path / "shared");  // a --shared directory must be there
  }
  // With `report_exit` a shell runs the station and prints its exit status into the pane when it
  // ends (tmux itself may be slow to record it). `options` go after the usual ones.
  void start(const std::string& session, const std::string& user, const std::string& hot_key = "ALT/Q",
             bool report_exit = false, const std::vector<std::string>& options = {},
             int columns = TmuxServer::kColumns) {
    std::vector<std::string> command = station_command(scratch_.path / "home", user, scratch_.path / "shared");
    command.insert(command.end(), options.begin(), options.end());
    // The shell stays: once a pane is dead tmux may no longer show what was printed into it.
    if (report_exit)
      command.insert(command.begin(), {"sh", "-c", "\"$0\" \"$@\"; echo \"station exit status $?\"; exec sleep 600"});
    const auto result = tmux_->start(session, command, columns);
    ASSERT_EQ(result.status, 0) << result.output;
    ASSERT_TRUE(tmux_->wait_for(session, prompt_with_banner(hot_key))) << tmux_->capture(session);
  }
  // The kernel watches for the hot key from the tick after it went resident, and the prompt may
  // be on the screen before that tick. The station runs every tick that is due before it reads a
  // key, so once a few ticks of wall time have passed the hot key is seen. Should it still have
  // gone to the prompt as an ordinary key (the prompt unchanged long after), it is pressed again.
  void pop_up(const std::string& session, const std::vector<std::string>& hot_key = {"M-q"}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string before = tmux_->capture(session);
    for (int attempt = 0; attempt < 3; ++attempt) {
      tmux_->keys(session, hot_key);
      if (tmux_->wait_for(session, form_finished, std::chrono::seconds(5))) return;
      if (tmux_->capture(session) != before) break;  // something came up: pressing again would land in it
    }
    FAIL() << "no form after the hot key\n" << tmux_->capture(session);
  }
  // Types a field's text and waits until the form shows it, so no key outruns the PC's buffer.
  void fill(const std::string& session, const std::string& typed, const std::string& shown) {
    tmux_->text(session, typed);
    ASSERT_TRUE(tmux_->wait_for_text(session, shown)) << tmux_->capture(session);
    tmux_->keys(session, {"Enter"});
  }

  // Fills the form that is up with an urgent call from Carol Jones of Acme Ltd and sends it with F10.
  void send_note(const std::string& session, const std::string& recipient) {
    fill(session, "Carol Jones", "From: Carol Jones");
    fill(session, "Acme Ltd", "Of: Acme Ltd");
    fill(session, "5551234567", "(555) 123-4567");
    tmux_->keys(session, {"y"});
    tmux_->keys(session, {"Space", "Enter"});  // Telephoned ticked
    for (int box = 2; box <= 6; ++box) tmux_->keys(session, {"Enter"});
    ASSERT_TRUE(tmux_->wait_for(session, [](const std::string& s) { return line_of(s, 13).find("[X]") != std::string::npos; }))
        << tmux_->capture(session);
    fill(session, recipient, "Send message to: " + recipient);
    tmux_->keys(session, {"F10"});
  }

  ScratchDirectory scratch_;
  std::unique_ptr<TmuxServer> tmux_;
};

// The size is asked only when the terminal says it changed: no key is pressed here.
TEST_F(E2eStation, ATooSmallTerminalIsToldSoAndGrowingBackRedrawsTheFormAtOnce) {
  start("a", "alice");
  pop_up("a");
  const std::string too_small = "needs a terminal of at least 80 x 25";
  tmux_->resize("a", 60, 20);
  ASSERT_TRUE(tmux_->wait_for_text("a", too_small)) << tmux_->capture("a");
  tmux_->resize("a", TmuxServer::kColumns, TmuxServer::kRows);
  EXPECT_TRUE(tmux_->wait_for("a", [&](const std::string& screen) {
    return form_finished(screen) && screen.find(too_small) == std::string::npos;
  })) << tmux_->capture("a");
}

TEST_F(E2eStation, BannerFormInItsColoursEscBackToThePromptAndLeaving) {
  start("a", "alice", "ALT/Q", true);
  const std::string prompt = tmux_->capture("a");
  const std::string prompt_coloured = tmux_->capture("a", true);
  EXPECT_NE(line_of(prompt, 2).find("Quillbox 1.22"), std::string::npos) << prompt;
  EXPECT_NE(line_of(prompt, 3).find("Your PopUp LAN Message System"), std::string::npos) << prompt;
  EXPECT_NE(line_of(prompt, 26).find("Ctrl-] station keys"), std::string::npos) << prompt;

  pop_up("a");
  const std::string form = tmux_->capture("a");
  EXPECT_EQ(line_of(form, 3).substr(0, 13), std::string(13, ' ')) << form;
  EXPECT_NE(line_of(form, 3).find("╔═[ Quillbox ]═"), std::string::npos) << form;
  EXPECT_NE(line_of(form, 21).find("║ Send message to:"), std::string::npos) << form;
  EXPECT_NE(line_of(form, 24).find("╚═══"), std::string::npos) << form;

  // Colours by cell (1-based columns): SGR foreground and background as tmux holds them.
  const std::string coloured = tmux_->capture("a", true);
  struct Expected {
    int row, column;
    const char* text;
    int foreground, background;
    bool blink;
    const char* what;
  } cases[] = {
      {3, 14, "╔", 30, 44, false, "frame: black on blue"},
      {24, 58, "╝", 30, 44, false, "frame corner"},
      {3, 16, "[", 91, 44, false, "title: light red on blue"},
      {4, 16, "D", 97, 44, false, "layout text: white on blue"},
      {4, 22, "0", 93, 44, false, "date: yellow on blue"},
      {6, 22, "■", 91, 44, true, "From's mark: blinking light red"},
      {4, 59, "░", 34, 40, false, "shadow: blue on black"},
      {25, 16, "░", 34, 40, false, "shadow under the window"},
      {23, 16, "E", 91, 44, false, "Esc to QUIT: light red"},
      {1, 1, "C", 37, 40, false, "the prompt underneath: grey on black"},
  };
  const auto rows = colour_rows(coloured);
  ASSERT_GE(rows.size(), 25u);
  for (const auto& c : cases) {
    const auto& cells = rows[static_cast<std::size_t>(c.row - 1)];
    ASSERT_GE(cells.size(), static_cast<std::size_t>(c.column)) << c.what;
    const PaneCell& cell = cells[static_cast<std::size_t>(c.column - 1)];
    EXPECT_EQ(cell.text, c.text) << c.what;
    EXPECT_EQ(cell.foreground, c.foreground) << c.what;
    EXPECT_EQ(cell.background, c.background) << c.what;
    EXPECT_EQ(cell.blink, c.blink) << c.what;
  }

  tmux_->keys("a", {"Escape"});
  ASSERT_TRUE(tmux_->wait_for("a", [&](const std::string& s) { return s == prompt; })) << tmux_->capture("a");
  EXPECT_EQ(tmux_->capture("a", true), prompt_coloured);  // the colours are back as well

  tmux_->keys("a", {"C-]", "x"});
  ASSERT_TRUE(tmux_->wait_for_text("a", "station exit status ")) << tmux_->capture("a");
  EXPECT_NE(tmux_->capture("a").find("station exit status 0"), std::string::npos) << tmux_->capture("a");
}

TEST_F(E2eStation, MessageTypedInOnePaneIsReadInTheOther) {
  start("a", "alice");
  start("b", "bob");

  pop_up("a");
  send_note("a", "BOB");
  ASSERT_TRUE(tmux_->wait_for("a", prompt_with_banner())) << tmux_->capture("a");
  EXPECT_TRUE(fs::exists(scratch_.path / "shared" / "BOB.MSG"));

  pop_up("b");
  tmux_->keys("b", {"F1"});
  ASSERT_TRUE(tmux_->wait_for_text("b", "Message sent by: ALICE")) << tmux_->capture("b");
  const std::string page = tmux_->capture("b");
  for (const char* shown : {">>> URGENT <<<", "Date: 03-15-1991", "From: Carol Jones", "Of: Acme Ltd",
                            "Phone #: (555) 123-4567", "Telephoned"})
    EXPECT_NE(page.find(shown), std::string::npos) << shown << "\n" << page;

  tmux_->keys("b", {"Escape"});
  ASSERT_TRUE(tmux_->wait_for("b", prompt_with_banner())) << tmux_->capture("b");
}


// Without blanks and line ends: a long line wraps in the pane wherever it reaches the edge.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\n') out += c;
  return out;
}

// The same user's station started again in a second terminal, on the same C:: refused before it
// touches the terminal, naming the first one's process, and the first one goes on.
TEST_F(E2eStation, ASecondStationOnTheSameCIsRefusedNamingTheFirstWithTheTerminalLeftAlone) {
  start("a", "alice");
  const std::string first = tmux_->pane_value("a", "#{pane_pid}");
  const std::string first_screen = tmux_->capture("a");
  std::vector<std::string> second = station_command(scratch_.path / "home", "alice", scratch_.path / "shared");
  // The shell stays: a dead pane's notice would scroll the refusal's first row away.
  second.insert(second.begin(), {"sh", "-c", "\"$0\" \"$@\"; echo \"station exit status $?\"; exec sleep 60"});
  ASSERT_EQ(tmux_->start("b", second).status, 0);
  ASSERT_TRUE(tmux_->wait_for_text("b", "station exit status ")) << tmux_->capture("b");
  const std::string refused = tmux_->capture("b");
  for (const std::string& part : {"is in use by the station of process " + first + ";", std::string("--home DIR"),
                                  std::string("--drive C=DIR"), std::string("station exit status 2")})
    EXPECT_NE(squeezed(refused).find(squeezed(part)), std::string::npos) << part << "\n" << refused;
  EXPECT_EQ(tmux_->pane_value("b", "#{alternate_on}"), "0") << "the terminal was switched";
  EXPECT_EQ(tmux_->capture("a"), first_screen);
  pop_up("a");
}

// A shared directory that SMB-drive stations use too (their lock entries are in it): the station
// says so on its status row, once, and leaves the sign of its own kind for them.
TEST_F(E2eStation, SignsOfSmbDriveStationsAreWarnedOfOnTheStatusRow) {
  std::ofstream(scratch_.path / "shared" / ".qlock.BOB.MSG");
  start("a", "alice");
  EXPECT_TRUE(tmux_->wait_for_text("a", "is reached over SMB drives")) << tmux_->capture("a");
  EXPECT_TRUE(fs::exists(scratch_.path / "shared" / ".quillbox-mount-station"));
}

bool has_row(const std::string& screen, const std::string& row) {
  for (const auto& line : capture_lines(screen))
    if (line == row) return true;
  return false;
}

// The station keys as the status row's menu names them (wide enough for the full menu): key and
// help, in the row's order.
std::vector<std::pair<std::string, std::string>> menu_on_the_row(const std::string& row) {
  constexpr std::string_view kLabel = "Station key: ";
  std::vector<std::pair<std::string, std::string>> keys;
  const auto label = row.find(kLabel);
  if (label == std::string::npos) return keys;
  std::string rest = row.substr(label + kLabel.size());
  rest.erase(rest.find_last_not_of(' ') + 1);
  for (std::size_t start = 0; start < rest.size();) {
    const std::size_t end = std::min(rest.find("  ", start), rest.size());
    const std::string item = rest.substr(start, end - start);
    const auto blank = item.find(' ');
    keys.emplace_back(item.substr(0, blank), blank == std::string::npos ? "" : item.substr(blank + 1));
    start = end + 2;
  }
  return keys;
}

// Each key the menu names does what its help says: the key is taken from the menu on the screen,
// so a key that does another's work, or a key missing from the menu, fails here. Ctrl-Break shows
// nothing at the prompt: its scan codes are looked for in the trace once the station has ended.
TEST_F(E2eStation, EachStationKeyDoesWhatTheMenuSays) {
  std::ofstream(scratch_.path / "shared" / ".qlock.BOB.MSG");  // a warning on the row, to dismiss
  const fs::path trace = scratch_.path / "keys-trace.txt";
  constexpr int kWide = 120;
  start("k", "alice", "ALT/Q", true, {"--trace", "keys", "--trace-file", trace.string()}, kWide);
  ASSERT_TRUE(tmux_->wait_for_text("k", "is reached over SMB drives")) << tmux_->capture("k");
  tmux_->keys("k", {"C-]"});
  ASSERT_TRUE(tmux_->wait_for_text("k", "Station key: ")) << tmux_->capture("k");
  const auto menu = menu_on_the_row(status_row(tmux_->capture("k")));
  const auto menu_closed = [](const std::string& s) {
    const std::string row = status_row(s);
    return row.find("Holding") == std::string::npos && row.find("Station key") == std::string::npos;
  };
  tmux_->keys("k", {"Escape"});  // nothing: the menu closes
  ASSERT_TRUE(tmux_->wait_for("k", menu_closed)) << tmux_->capture("k");

  const auto row_says = [](const std::string& text) {
    return [text](const std::string& s) { return status_row(s).find(text) != std::string::npos; };
  };
  const auto shown_anyway = [](const std::string&) { return true; };
  struct Case {
    std::string help;
    std::function<bool(const std::string&)> done;
    bool holds;            // a held modifier, let go with Esc after the station key
    std::string in_trace;  // what the PC was handed
  } cases[] = {
      {"both Shifts", row_says("Holding lshift rshift for the next key"), true, ""},
      {"left Shift", row_says("Holding lshift for the next key"), true, ""},
      {"right Shift", row_says("Holding rshift for the next key"), true, ""},
      {"Ctrl", row_says("Holding ctrl for the next key"), true, ""},
      {"Alt", row_says("Holding alt for the next key"), true, ""},
      {"Ctrl-Break", shown_anyway, false, "scan codes 1D E0 46 E0 C6 9D"},
      {"dismiss", row_says("Quillbox station"), false, ""},  // the row says nothing more
      {"drop keys", row_says("0 typed keys thrown away"), false, ""},
      {"leave", [](const std::string& s) { return s.find("station exit status 0") != std::string::npos; }, false, ""},
  };
  for (const auto& [key, help] : menu)
    EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases), [&](const Case& c) { return c.help == help; }))
        << "nothing here checks " << key << " " << help;
  for (const Case& c : cases) {
    const auto named = std::find_if(menu.begin(), menu.end(), [&](const auto& item) { return item.second == c.help; });
    ASSERT_NE(named, menu.end()) << "the menu lacks " << c.help;
    tmux_->keys("k", {"C-]", named->first});
    ASSERT_TRUE(tmux_->wait_for("k", c.done)) << named->first << " " << c.help << "\n" << tmux_->capture("k");
    if (c.holds) {
      tmux_->keys("k", {"C-]", "Escape"});
      ASSERT_TRUE(tmux_->wait_for("k", menu_closed)) << c.help << ": Esc let nothing go\n" << tmux_->capture("k");
    }
  }
  std::ifstream in(trace);
  const std::string traced((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const Case& c : cases)
    if (!c.in_trace.empty()) EXPECT_NE(traced.find(c.in_trace), std::string::npos) << c.help << ": " << c.in_trace;
}

// A hot key of both Shift keys, which no terminal without key releases can send, made with the
// station key that holds both Shifts for the next key.
TEST_F(E2eStation, BothShiftsHotKeyThroughTheStationKey) {
  const fs::path drive_c = scratch_.path / "home" / "station-carol";
  fs::create_directories(drive_c);
  std::ofstream(drive_c / "QX.CFG", std::ios::binary) << "C:\\\r\nS:\\\r\n1\r\n0\r\nCAROL\r\nSHF\r\nF1\r\nN\r\n\x1A";
  start("c", "carol", "SHF/F1");

  tmux_->keys("c", {"F1"});  // F1 alone is not the hot key: it goes to the prompt
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(form_finished(tmux_->capture("c"))) << tmux_->capture("c");

  tmux_->keys("c", {"C-]", "s"});
  ASSERT_TRUE(tmux_->wait_for_text("c", "Holding lshift rshift for the next key")) << tmux_->capture("c");
  pop_up("c", {"F1"});
  EXPECT_NE(tmux_->capture("c").find("Ctrl-] station keys"), std::string::npos) << "the held Shifts are let go";
  tmux_->keys("c", {"Escape"});
  ASSERT_TRUE(tmux_->wait_for("c", prompt_with_banner("SHF/F1"))) << tmux_->capture("c");
}

// Every key counts: a lost Backspace (DEL from the terminal) leaves a letter, a lost letter
// makes a Backspace eat one.
std::string paste_of_2000_ending_in(const std::string& start, const std::string& last) {
  std::string pasted = start;
  while (pasted.size() < 2000) pasted += "ab\x7f\x7f";
  return pasted + last;
}

// A paste of 2,000 characters at the prompt and into From arrives whole; the name's letters
// beyond ASCII are in the record as their code page 437 bytes, and a character code page 437
// lacks is dropped and counted.
TEST_F(E2eStation, LongPastesArriveWholeAndNamesKeepTheirLetters) {
  start("a", "alice");
  tmux_->paste("a", paste_of_2000_ending_in("ECHO ", "WHOLE\r"));
  ASSERT_TRUE(tmux_->wait_for("a", [](const std::string& s) { return has_row(s, "C:\\>ECHO WHOLE") && has_row(s, "WHOLE"); }))
      << tmux_->capture("a");

  pop_up("a");
  tmux_->paste("a", paste_of_2000_ending_in("", "J\u00fcrgen Gr\u00f6\u00dfe\u20ac"));
  ASSERT_TRUE(tmux_->wait_for_text("a", "From: J\u00fcrgen Gr\u00f6\u00dfe\u25a0")) << tmux_->capture("a");
  ASSERT_TRUE(tmux_->wait_for_text("a", "1 character dropped: not in code page 437")) << tmux_->capture("a");
  tmux_->keys("a", {"Enter", "Enter", "Enter", "n"});
  for (int box = 1; box <= 6; ++box) tmux_->keys("a", {"Enter"});
  fill("a", "BOB", "Send message to: BOB");
  tmux_->keys("a", {"F10"});
  ASSERT_TRUE(tmux_->wait_for("a", prompt_with_banner())) << tmux_->capture("a");
  std::ifstream in(scratch_.path / "shared" / "BOB.MSG", std::ios::binary);
  const std::string record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(record.find("From: J\x81rgen Gr\x94\xE1" "e "), std::string::npos) << record;
}

// A paste longer than the prompt's line: the status row counts the keys still to type, and Ctrl-]
// q throws them away, so what is typed next comes at once.
TEST_F(E2eStation, ALongQueueIsCountedAndCanBeThrownAway) {
  start("a", "alice");
  tmux_->paste("a", std::string(2000, 'x'));
  const auto status_says = [](const std::string& text) {
    return [text](const std::string& s) {
      const auto lines = capture_lines(s);
      return lines.size() >= 26 && lines[25].find(text) != std::string::npos;
    };
  };
  ASSERT_TRUE(tmux_->wait_for("a", status_says(" keys still to type; Ctrl-] q throws them away"))) << tmux_->capture("a");
  tmux_->keys("a", {"C-]", "q"});
  ASSERT_TRUE(tmux_->wait_for("a", status_says("typed keys thrown away"))) << tmux_->capture("a");
  EXPECT_EQ(tmux_->capture("a").find("still to type"), std::string::npos);
  tmux_->keys("a", {"Enter"});  // the line of x's so far is a bad command
  tmux_->text("a", "ECHO GONE");
  tmux_->keys("a", {"Enter"});
  ASSERT_TRUE(tmux_->wait_for("a", [](const std::string& s) { return has_row(s, "GONE"); })) << tmux_->capture("a");
}

// Esc cancels the line at the prompt (a backslash and a new line, nothing of the Esc in the
// command), and F3 brings the last command back.
TEST_F(E2eStation, EscAndF3AtThePrompt) {
  start("a", "alice");
  tmux_->text("a", "ECHO tw");
  tmux_->keys("a", {"Escape"});
  ASSERT_TRUE(tmux_->wait_for_text("a", "C:\\>ECHO tw\\")) << tmux_->capture("a");
  tmux_->text("a", "ECHO two");
  tmux_->keys("a", {"Enter"});
  ASSERT_TRUE(tmux_->wait_for("a", [](const std::string& s) { return has_row(s, "two"); })) << tmux_->capture("a");
  tmux_->keys("a", {"F3", "Enter"});
  ASSERT_TRUE(tmux_->wait_for("a", [](const std::string& s) {
    const auto lines = capture_lines(s);
    // Under the cancelled line the command goes on where it began; F3's copy follows the prompt.
    return has_row(s, "    ECHO two") && has_row(s, "C:\\>ECHO two") && std::count(lines.begin(), lines.end(), "two") == 2;
  })) << tmux_->capture("a");
  EXPECT_FALSE(has_row(tmux_->capture("a"), "tw"));
}

// The swap files on C: while the resident program swaps to disk.
std::vector<std::string> swap_files(const fs::path& drive_c) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(drive_c)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == 4 && name.rfind("SR", 0) == 0) names.push_back(name);
  }
  return names;
}

// However the station is left, the resident program is removed first, as a user would before
// switching off, so its disk swap files go.
TEST_F(E2eStation, LeavingRemovesTheSwapFiles) {
  struct Case {
    const char* way;
    int status;
  } cases[] = {{"EXIT", 0}, {"leave key", 0}, {"SIGTERM", 128 + SIGTERM}, {"SIGHUP", 128 + SIGHUP}};
  const fs::path drive_c = scratch_.path / "home" / "station-alice";
  for (const auto& c : cases) {
    const std::string session = std::string("leave-") + std::to_string(&c - cases);
    start(session, "alice", "ALT/Q", true, {"--ems", "0"});
    EXPECT_FALSE(swap_files(drive_c).empty()) << c.way << ": no swap files to remove";
    if (std::string(c.way) == "EXIT") {
      tmux_->text(session, "EXIT");
      tmux_->keys(session, {"Enter"});
    } else if (std::string(c.way) == "leave key") {
      pop_up(session);  // leaving from inside the form
      tmux_->keys(session, {"C-]", "x"});
    } else {
      const std::string shell = tmux_->pane_value(session, "#{pane_pid}");
      const auto station = run_command("pgrep -P " + shell);
      ASSERT_EQ(station.status, 0) << c.way;
      ASSERT_EQ(run_command(std::string("kill -") + (c.status == 128 + SIGTERM ? "TERM " : "HUP ") + station.output).status, 0);
    }
    ASSERT_TRUE(tmux_->wait_for_text(session, "station exit status ")) << c.way << "\n" << tmux_->capture(session);
    EXPECT_NE(tmux_->capture(session).find("station exit status " + std::to_string(c.status)), std::string::npos)
        << c.way << "\n" << tmux_->capture(session);
    EXPECT_EQ(swap_files(drive_c), std::vector<std::string>{}) << c.way;
  }
}

// On a terminal larger than the PC's screen the rest is the PC's black border, whatever the
// terminal's own background, and the status row is as wide as the terminal with every station key.
TEST_F(E2eStation, ALargerTerminalShowsABlackBorderAndAFullStatusRow) {
  constexpr int kWide = 120, kTall = 32;
  ASSERT_EQ(tmux_->start("w", station_command(scratch_.path / "home", "alice", scratch_.path / "shared"), kWide, kTall).status, 0);
  ASSERT_TRUE(tmux_->wait_for("w", prompt_with_banner())) << tmux_->capture("w");
  tmux_->keys("w", {"C-]"});
  ASSERT_TRUE(tmux_->wait_for_text("w", "x leave")) << tmux_->capture("w");
  const auto rows = colour_rows(tmux_->capture("w", true, true));
  ASSERT_GE(rows.size(), 26u);
  struct Cell {
    int row, column;  // 1-based
  } border[] = {{1, 81}, {10, 100}, {25, 120}, {27, 1}, {kTall, kWide}};
  for (const auto& b : border) {
    const auto& cells = rows.size() >= static_cast<std::size_t>(b.row) ? rows[static_cast<std::size_t>(b.row - 1)]
                                                                        : std::vector<PaneCell>{};
    ASSERT_GE(cells.size(), static_cast<std::size_t>(b.column)) << "row " << b.row << " not painted";
    EXPECT_EQ(cells[static_cast<std::size_t>(b.column - 1)].background, 40) << b.row << "," << b.column;
  }
  const std::string status = capture_lines(tmux_->capture("w"))[25];
  EXPECT_NE(status.find("Station key: s both Shifts  l left Shift  r right Shift"), std::string::npos) << status;
  EXPECT_NE(status.find("x leave"), std::string::npos) << status;
  tmux_->keys("w", {"Escape"});
}

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The PC's 25 rows of a capture, without the station's status row under them.
std::string pc_rows(const std::string& capture) {
  const auto lines = capture_lines(capture);
  std::string rows;
  for (std::size_t r = 0; r < std::min<std::size_t>(lines.size(), 25); ++r) rows += lines[r] + "\n";
  return rows;
}

// The real QX.EXE on the x86 core in the terminal station: the banner, the pop-up over FILL (a DOS
// program of the user's that fills its memory, waits for a key, then checks that memory), F10,
// the own-message keys, Esc back to FILL's screen each time, FILL's memory intact, and REMOVE.
// The built-in QX must not run at all: its calls would be in the trace under its name.
TEST_F(E2eStation, TheDosBuildOfQxPopsUpOverAUsersProgramAndIsRemoved) {
  if (std::string(QX_EXE).empty() || std::string(FILL_COM).empty()) GTEST_SKIP() << "this build has no QX.EXE";
  const fs::path drive_c = scratch_.path / "home" / "station-alice";
  const fs::path message_file = scratch_.path / "shared" / "ALICE.MSG";
  const fs::path trace = scratch_.path / "dos-trace.txt";
  fs::create_directories(drive_c);
  fs::copy_file(QX_EXE, drive_c / "QX.EXE");
  fs::copy_file(FILL_COM, drive_c / "FILL.COM");
  start("d", "alice", "ALT/Q", true, {"--program", "dos", "--trace", "dos", "--trace-file", trace.string()});
  EXPECT_NE(line_of(tmux_->capture("d"), 2).find("Quillbox 1.22"), std::string::npos) << tmux_->capture("d");

  const auto file_says = [](const fs::path& file, const std::string& text) {
    return [file, text](const std::string&) { return file_text(file).find(text) != std::string::npos; };
  };
  tmux_->text("d", "FILL");
  tmux_->keys("d", {"Enter"});
  ASSERT_TRUE(tmux_->wait_for("d", file_says(drive_c / "FILLED.TXT", "filled"))) << tmux_->capture("d");
  const std::string under = pc_rows(tmux_->capture("d"));
  const std::string under_coloured = pc_rows(tmux_->capture("d", true));
  const auto back_over_fill = [&](const std::string& what) {
    ASSERT_TRUE(tmux_->wait_for("d", [&](const std::string& s) { return pc_rows(s) == under; }))
        << what << "\n" << tmux_->capture("d");
    EXPECT_EQ(pc_rows(tmux_->capture("d", true)), under_coloured) << what << ": the colours differ";
  };

  pop_up("d");
  send_note("d", "ALICE");  // to herself, for the own-message keys
  back_over_fill("F10");
  for (const char* in_record : {"Carol Jones", "Acme Ltd", "(555) 123-4567", "ALICE"})
    EXPECT_NE(file_text(message_file).find(in_record), std::string::npos) << in_record;

  const fs::path printout = drive_c / "PRINTOUT.TXT";
  struct Case {
    const char* key;
    std::function<bool(const std::string&)> done;
  } cases[] = {
      {"F1", [](const std::string& s) { return s.find("Message sent by: ALICE") != std::string::npos &&
                                               s.find("From: Carol Jones") != std::string::npos; }},
      {"F6", file_says(printout, "From: Carol Jones")},
      {"F5", [&](const std::string&) { return fs::exists(message_file) &&
                                              file_text(message_file).find("Carol Jones") == std::string::npos; }},
  };
  for (const Case& c : cases) {
    pop_up("d");
    tmux_->keys("d", {c.key});
    ASSERT_TRUE(tmux_->wait_for("d", c.done)) << c.key << "\n" << tmux_->capture("d");
    tmux_->keys("d", {"Escape"});
    back_over_fill(std::string("Esc after ") + c.key);
  }

  tmux_->keys("d", {"x"});  // FILL checks its memory and ends
  ASSERT_TRUE(tmux_->wait_for("d", file_says(drive_c / "FILL.TXT", "intact"))) << file_text(drive_c / "FILL.TXT");
  ASSERT_TRUE(tmux_->wait_for("d", [](const std::string& s) { return has_row(s, "C:\\>"); })) << tmux_->capture("d");

  tmux_->text("d", "REMOVE");
  tmux_->keys("d", {"Enter"});
  ASSERT_TRUE(tmux_->wait_for_text("d", "Quillbox removed from memory.")) << tmux_->capture("d");
  tmux_->keys("d", {"M-q"});
  EXPECT_FALSE(tmux_->wait_for("d", form_finished, std::chrono::seconds(2))) << "a pop-up after REMOVE";

  tmux_->keys("d", {"C-]", "x"});
  ASSERT_TRUE(tmux_->wait_for_text("d", "station exit status ")) << tmux_->capture("d");
  EXPECT_NE(tmux_->capture("d").find("station exit status 0"), std::string::npos) << tmux_->capture("d");
  const std::string traced = file_text(trace);
  EXPECT_NE(traced.find("[COMMAND] INT 21h"), std::string::npos) << "the trace holds no DOS calls at all";
  EXPECT_EQ(traced.find("[QX]"), std::string::npos) << "the built-in QX ran";
}

}  // namespace
}  // namespace quillbox::station::e2e
