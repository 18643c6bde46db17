// The prompt, its commands and the utilities, driven by scripts through the runner in-process,
// on a drive C: mapped to a scratch host directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/registers.h"
#include "station/headless/script_runner.h"
#include "station/prompt/station_programs.h"

namespace quillbox::station {
namespace {

namespace fs = std::filesystem;
using platform::Machine;
using platform::Regs;
using platform::dos::ProcessStart;

struct ScriptRun {
  int code = 0;
  std::string out, errors;
};

// The rows of the first `screen` dump in an output from the line `from` on.
std::vector<std::string> screen_rows(const std::string& out, std::size_t dump = 0) {
  std::istringstream in(out);
  std::vector<std::vector<std::string>> dumps(1);
  for (std::string line; std::getline(in, line);) {
    if (line == "--") {
      dumps.emplace_back();
    } else {
      dumps.back().push_back(line);
    }
  }
  return dump < dumps.size() ? dumps[dump] : std::vector<std::string>{};
}

bool shows(const std::vector<std::string>& rows, const std::string& text) {
  for (const auto& row : rows) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

// A number from a MEM line such as "   589824 bytes free (576 KB)".
long mem_figure(const std::vector<std::string>& rows, const std::string& what) {
  for (const auto& row : rows) {
    const auto at = row.find(" bytes " + what + " (");
    if (at != std::string::npos) return std::stol(row.substr(0, at));
  }
  return -1;
}

struct Prompt : ::testing::Test {
  fs::path drive_c = fs::temp_directory_path() / ("quillbox-prompt-" + std::to_string(::getpid()));

  void SetUp() override {
    fs::remove_all(drive_c);
    fs::create_directories(drive_c);
  }
  void TearDown() override { fs::remove_all(drive_c); }

  void write_file(const std::string& name, const std::string& content) {
    std::ofstream(drive_c / name, std::ios::binary) << content;
  }

  ScriptRun run(const std::string& script, platform::dos::ProgramRegistry programs = station_registry()) {
    const auto parsed = parse_station_options({"--drive", "C=" + drive_c.string(), "--clock", "1991-03-15 09:30:00"}, drive_c);
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    std::istringstream in(script);
    std::ostringstream out, errors;
    ScriptRun r;
    r.code = run_script(in, parsed.value(), std::move(programs), out, errors);
    r.out = out.str();
    r.errors = errors.str();
    return r;
  }
};

TEST_F(Prompt, BootRunsAutoexecThenShowsThePrompt) {
  write_file("AUTOEXEC.BAT", "@ECHO OFF\r\nECHO Hello from the batch file\r\nECHO ON\r\nVER\r\n\x1A" "ECHO after the end mark\r\n");
  const ScriptRun r = run("screen\ncursor\n");
  ASSERT_EQ(r.code, kScriptOk) << r.errors;
  const auto rows = screen_rows(r.out);
  ASSERT_EQ(rows.size(), 25u);
  for (const auto& row : rows) EXPECT_EQ(row.size(), 80u);  // plain ASCII on this screen
  EXPECT_TRUE(shows(rows, "Hello from the batch file"));
  EXPECT_FALSE(shows(rows, "ECHO Hello"));  // echo was off
  EXPECT_FALSE(shows(rows, "after the end mark"));
  EXPECT_TRUE(shows(rows, "C:\\>VER"));  // echo on again: the line is shown, then run
  EXPECT_TRUE(shows(rows, "DOS Version 3.30"));
  EXPECT_TRUE(shows(rows, "C:\\>"));
}

TEST_F(Prompt, DirListsTheMappedDirectoryAndTypeShowsTextUpToTheEndMark) {
  write_file("hello.txt", "Hello, world\r\nSecond line\r\n\x1A" "GARBAGE");
  write_file("QX.CFG", std::string(40, 'x'));
  fs::create_directories(drive_c / "sub");
  const ScriptRun r = run("type DIR\nkey enter\nscreen\ntype CLS\nkey enter\ntype TYPE hello.txt\nkey enter\nscreen\n");
  ASSERT_EQ(r.code, kScriptOk) << r.errors;
  const auto dir = screen_rows(r.out, 0);
  EXPECT_TRUE(shows(dir, " Directory of  C:\\"));
  EXPECT_TRUE(shows(dir, "HELLO    TXT       35  "));
  EXPECT_TRUE(shows(dir, "QX       CFG       40"));
  EXPECT_TRUE(shows(dir, "SUB          <DIR>     "));
  EXPECT_TRUE(shows(dir, "        3 File(s) "));
  EXPECT_TRUE(shows(dir, "bytes free"));

  const auto type = screen_rows(r.out, 1);
  EXPECT_EQ(type[0].substr(0, 18), "C:\\>TYPE hello.txt");
  EXPECT_EQ(type[1].substr(0, 13), "Hello, world ");
  EXPECT_EQ(type[2].substr(0, 12), "Second line ");
  EXPECT_FALSE(shows(type, "GARBAGE"));
}

// Test programs beside the station's own.
constexpr std::uint16_t kKeptParagraphs = 0x400;  // 16 KB

Regs dos_call(Machine& m, Regs r) {
  m.int_(0x21, r);
  return r;
}

platform::dos::ProgramRegistry with_test_programs() {
  auto programs = station_registry();
  // Takes a block and ends without freeing it: DOS must take it back.
  programs.add({"GREEDY", 0x10, [](Machine& m, const ProcessStart& start) {
                  Regs r;
                  r.set_ah(0x4A);
                  r.es = start.psp;
                  r.bx = 0x20;
                  EXPECT_FALSE(dos_call(m, r).cf());
                  r = Regs{};
                  r.set_ah(0x48);
                  r.bx = 0x800;
                  EXPECT_FALSE(dos_call(m, r).cf());
                  r = Regs{};
                  r.ax = 0x4C00;
                  dos_call(m, r);
                }});
  // Stays resident with its block cut to kKeptParagraphs.
  programs.add({"KEEPER", 0x10, [](Machine& m, const ProcessStart&) {
                  Regs r;
                  r.ax = 0x3100;
                  r.dx = kKeptParagraphs;
                  dos_call(m, r);
                }});
  // Stays resident and, on every timer tick, changes one byte near the top of memory: memory
  // that is not its own.
  programs.add({"SCRIBBLE", 0x10, [](Machine& m, const ProcessStart& start) {
                  const platform::FarPtr hook{static_cast<std::uint16_t>(start.psp + 0x10), 0};
                  m.install_code(hook, "scribbler", [](Machine& mm, Regs&) {
                    mm.memory().write8(0x9F000, static_cast<std::uint8_t>(mm.memory().read8(0x9F000) + 1));
                  });
                  Regs r;
                  r.ax = 0x251C;
                  r.ds = hook.segment;
                  r.dx = hook.offset;
                  dos_call(m, r);
                  r = Regs{};
                  r.ax = 0x3100;
                  r.dx = 0x20;
                  dos_call(m, r);
                }});
  // Calls an interrupt nobody handles: a machine stop.
  programs.add({"CRASH", 0x10, [](Machine& m, const ProcessStart&) {
                  Regs r;
                  m.int_(0x60, r);
                }});
  return programs;
}

TEST_F(Prompt, MemShowsWhatProgramsTakeAndGiveBack) {
  const ScriptRun r = run("type MEM\nkey enter\nscreen\ntype GREEDY\nkey enter\ntype CLS\nkey enter\n"
                          "type MEM\nkey enter\nscreen\ntype KEEPER\nkey enter\ntype CLS\nkey enter\n"
                          "type MEM\nkey enter\nscreen\n",
                          with_test_programs());
  ASSERT_EQ(r.code, kScriptOk) << r.errors;
  const auto before = screen_rows(r.out, 0), after_exit = screen_rows(r.out, 1), after_keep = screen_rows(r.out, 2);
  EXPECT_EQ(mem_figure(before, "total conventional memory"), 655360);
  const long free_before = mem_figure(before, "free");
  EXPECT_GT(free_before, 600 * 1024);
  EXPECT_LT(free_before, 640 * 1024);
  EXPECT_TRUE(shows(before, "(" + std::to_string(free_before / 1024) + " KB)"));
  EXPECT_EQ(mem_figure(after_exit, "free"), free_before);
  EXPECT_EQ(mem_figure(after_exit, "in the largest free block"), mem_figure(before, "in the largest free block"));
  // The kept block, and the environment DOS gave it, stay taken.
  const long kept = free_before - mem_figure(after_keep, "free");
  EXPECT_GE(kept, kKeptParagraphs * 16);
  EXPECT_LT(kept, kKeptParagraphs * 16 + 1024);
}

TEST_F(Prompt, FillmemFindsNoChangeOnAQuietMachineAndSeesAScribbler) {
  const std::string fill = "type FILLMEM\nkey enter\nkey a\nticks 3\nkey space\nkey esc\nscreen\n";
  const ScriptRun quiet = run(fill);
  ASSERT_EQ(quiet.code, kScriptOk) << quiet.errors;
  const auto rows = screen_rows(quiet.out);
  EXPECT_TRUE(shows(rows, "FILLMEM: "));
  int zero_reports = 0;
  for (const auto& row : rows) zero_reports += row.starts_with("0 bytes changed");
  EXPECT_EQ(zero_reports, 3);

  const ScriptRun scribbled = run("type SCRIBBLE\nkey enter\n" + fill, with_test_programs());
  ASSERT_EQ(scribbled.code, kScriptOk) << scribbled.errors;
  const auto seen = screen_rows(scribbled.out);
  EXPECT_TRUE(shows(seen, "1 bytes changed"));
}

TEST_F(Prompt, MemoryIsFreeAgainAfterFillmemEnds) {
  const ScriptRun r = run("type MEM\nkey enter\nscreen\ntype FILLMEM\nkey enter\nkey esc\ntype CLS\nkey enter\n"
                          "type MEM\nkey enter\nscreen\n");
  ASSERT_EQ(r.code, kScriptOk) << r.errors;
  EXPECT_EQ(mem_figure(screen_rows(r.out, 0), "free"), mem_figure(screen_rows(r.out, 1), "free"));
}

TEST_F(Prompt, CommandsAnswerAsDosDoes) {
  struct Case {
    const char* typed;
    const char* answer;
  } cases[] = {
      {"VER", "DOS Version 3.30"},
      {"ECHO Hello there", "Hello there"},
      {"ECHO", "ECHO is on"},
      {"NOSUCH", "Bad command or file name"},
      {"TYPE missing.txt", "File not found"},
      {"TYPE", "Required parameter missing"},
      {"DIR *.XYZ", "File not found"},
      {"Q:", "Invalid drive"},
      {"REMOVE", "No resident copy answered the removal request."},
      {"BUSY", "Usage: BUSY ticks (1-65000)"},
  };
  for (const auto& c : cases) {
    const ScriptRun r = run(std::string("type ") + c.typed + "\nkey enter\nscreen\n");
    ASSERT_EQ(r.code, kScriptOk) << c.typed << ": " << r.errors;
    const auto rows = screen_rows(r.out);
    EXPECT_TRUE(shows(rows, c.answer)) << c.typed;
  }
}

// The line editor at the prompt: Esc cancels the line ("\\" and a new line), F1 and F3 take from
// the last command, Ctrl-C cancels the line and shows the prompt again.
TEST_F(Prompt, PromptLineEditingIsDos) {
  struct Case {
    const char* keys;
    std::vector<std::string> rows;  // shown whole, in this order
    std::vector<std::string> absent;
  } cases[] = {
      {"type ECHO tw\nkey esc\ntype ECHO two\nkey enter\n", {"C:\\>ECHO tw\\", "    ECHO two", "two"}, {"tw"}},
      {"type ECHO again\nkey enter\nkey f3\nkey enter\n", {"C:\\>ECHO again", "again", "C:\\>ECHO again", "again"}, {}},
      {"type ECHO abc\nkey enter\ntype ECHO x\nkey f1\nkey f3\nkey enter\n", {"C:\\>ECHO xbc", "xbc"}, {}},
      {"type ECHO gone\nkey ctrl+c\ntype ECHO kept\nkey enter\n", {"C:\\>ECHO gone^C", "C:\\>ECHO kept", "kept"}, {"gone"}},
      {"type ECHO a\nkey esc\nkey esc\nkey enter\nkey f3\nkey enter\n", {"C:\\>ECHO a\\", "    \\"}, {"a"}},
  };
  for (const auto& c : cases) {
    const ScriptRun r = run(std::string(c.keys) + "screen\n");
    ASSERT_EQ(r.code, kScriptOk) << c.keys << r.errors;
    std::vector<std::string> rows;
    for (std::string row : screen_rows(r.out)) {
      row.erase(row.find_last_not_of(' ') + 1);
      rows.push_back(row);
    }
    auto at = rows.begin();
    for (const auto& wanted : c.rows) {
      at = std::find(at, rows.end(), wanted);
      EXPECT_NE(at, rows.end()) << c.keys << ": no row '" << wanted << "' in order";
      if (at == rows.end()) break;
      ++at;
    }
    for (const auto& unwanted : c.absent) EXPECT_EQ(std::find(rows.begin(), rows.end(), unwanted), rows.end()) << c.keys;
  }
}

// Keys past the end of the line are refused with the bell, once for a run of them (a paste), so
// the bell's ticks are not spent on each; a refusal after room was made rings again.
TEST_F(Prompt, ARunOfKeysPastTheLineRingsTheBellOnce) {
  const ScriptRun r = run("type ECHO " + std::string(135, 'x') + "\nticks 20\nspeaker\nkey backspace\ntype yz\n"
                          "ticks 20\nspeaker\nscreen\n");
  ASSERT_EQ(r.code, kScriptOk) << r.errors;
  std::size_t bells = 0;
  for (std::size_t at = 0; (at = r.out.find("speaker on", at)) != std::string::npos; ++at) ++bells;
  EXPECT_EQ(bells, 2u) << r.out;
  EXPECT_NE(r.out.find("xxy "), std::string::npos) << "y took the freed place, z was refused\n" << r.out;
}

TEST_F(Prompt, ExitEndsTheInterpreter) {
  const ScriptRun r = run("type EXIT\nkey enter\ntype VER\nkey enter\nscreen\n");
  ASSERT_EQ(r.code, kScriptOk) << r.errors;
  const auto rows = screen_rows(r.out);
  EXPECT_TRUE(shows(rows, "C:\\>EXIT"));
  EXPECT_FALSE(shows(rows, "DOS Version"));
}

TEST_F(Prompt, BusyHoldsDosForTheTicksAsked) {
  const ScriptRun r = run("type BUSY 5\nkey enter\nticks 4\nscreen\nticks 1\nscreen\n");
  ASSERT_EQ(r.code, kScriptOk) << r.errors;
  EXPECT_FALSE(shows(screen_rows(r.out, 0), "DOS was busy"));
  EXPECT_TRUE(shows(screen_rows(r.out, 1), "DOS was busy for 5 ticks"));
}

TEST_F(Prompt, DriveFaultLineReachesDosCriticalErrorHandler) {
  write_file("hello.txt", "Hello\r\n");
  const ScriptRun r = run("fault C not-ready\ntype TYPE hello.txt\nkey enter\nscreen\ntype F\n"
                          "fault C none\ntype TYPE hello.txt\nkey enter\nscreen\n");
  ASSERT_EQ(r.code, kScriptOk) << r.errors;
  EXPECT_TRUE(shows(screen_rows(r.out, 0), "Abort, Retry, Fail?"));
  const auto after = screen_rows(r.out, 1);
  EXPECT_TRUE(shows(after, "File not found"));
  EXPECT_TRUE(shows(after, "Hello"));
}

TEST_F(Prompt, MachineStopIsReportedWithWhatRanBefore) {
  const ScriptRun r = run("type VER\nkey enter\nscreen\ntype CRASH\nkey enter\nscreen\n", with_test_programs());
  EXPECT_EQ(r.code, kScriptMachineStopped);
  EXPECT_NE(r.errors.find("machine stopped"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("INT 60h"), std::string::npos) << r.errors;
  EXPECT_TRUE(shows(screen_rows(r.out, 0), "DOS Version 3.30"));
  EXPECT_EQ(screen_rows(r.out).size(), 25u);  // the second screen line never ran
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 26);
}

TEST_F(Prompt, BadScriptLinesAreReportedByNumberBeforeAnythingRuns) {
  const ScriptRun syntax = run("# set-up\n\ntype VER\nkey enter\nticks many\nscreen\n");
  EXPECT_EQ(syntax.code, kScriptBad);
  EXPECT_EQ(syntax.out, "");
  EXPECT_EQ(syntax.errors.rfind("line 5: ticks", 0), 0u) << syntax.errors;

  for (const char* script : {"screen\nkey alt+nokey\n", "screen\ntype \u20ac100\n"}) {
    const ScriptRun keyboard = run(script);
    EXPECT_EQ(keyboard.code, kScriptBad) << script;
    EXPECT_EQ(keyboard.errors.rfind("line 2: ", 0), 0u) << keyboard.errors;
    EXPECT_EQ(keyboard.out, "");
  }
}

}  // namespace
}  // namespace quillbox::station
