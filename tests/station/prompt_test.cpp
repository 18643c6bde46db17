// The prompt, its commands and the utilities, driven by scripts through the runner in-process,
// on a drive C: mapped to a scratch host directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/registers.h"
#include "station/script_runner.h"
#include "station/station_programs.h"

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
  // The list starts with one open dump and each "--" line opens another, so the number of a dump
  // is the count of separators before it. Text after the last separator forms a dump of its own,
  // empty if nothing follows.
  std::vector<std::vector<std::string>> dumps(1);
  for (std::string line; std::getline(in, line);) {
    if (line == "--") {
      dumps.emplace_back();
    } else {
      dumps.back().push_back(line);
    }
  }
  // A dump number past the end gives no rows, so a caller that indexes rows must know the dump was
  // printed.
  return dump < dumps.size() ? dumps[dump] : std::vector<std::string>{};
}

// Looks within one row at a time: text that wraps at the right edge is not found.
bool shows(const std::vector<std::string>& rows, const std::string& text) {
  for (const auto& row : rows) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

// A number from a MEM line such as "   589824 bytes free (576 KB)".
long mem_figure(const std::vector<std::string>& rows, const std::string& what) {
  for (const auto& row : rows) {
    // For "   589824 bytes free (576 KB)" the match is at offset 9, and stol skips the blanks
    // before 589824. No matching row gives -1.
    const auto at = row.find(" bytes " + what + " (");
    if (at != std::string::npos) return std::stol(row.substr(0, at));
  }
  return -1;
}

// The process id in the path keeps test processes running side by side apart. Tests within one
// process share the path, so it is emptied before and after each.
struct Prompt : ::testing::Test {
  fs::path drive_c = fs::temp_directory_path() / ("quillbox-prompt-" + std::to_string(::getpid()));

  void SetUp() override {
    fs::remove_all(drive_c);
    fs::create_directories(drive_c);
  }
  void TearDown() override { fs::remove_all(drive_c); }

  void write_file(const std::string& name, const std::string& content) {
    // Binary mode keeps the CR LF pairs and the 0x1A end mark byte for byte on every host.
    std::ofstream(drive_c / name, std::ios::binary) << content;
  }

  ScriptRun run(const std::string& script, platform::dos::ProgramRegistry programs = station_registry()) {
    const auto parsed = parse_station_options({"--drive", "C=" + drive_c.string(), "--clock", "1991-03-15 09:30:00"}, drive_c);
    EXPECT_TRUE(parsed.options) << parsed.error;
    std::istringstream in(script);
    std::ostringstream out, errors;
    ScriptRun r;
    r.code = run_script(in, *parsed.options, std::move(programs), out, errors);
    r.out = out.str();
    r.errors = errors.str();
    return r;
  }
};

TEST_F(Prompt, BootRunsAutoexecThenShowsThePrompt) {
  // The literal is split after \x1A because the E and C of ECHO are hex digits and would join the
  // escape.
  write_file("AUTOEXEC.BAT", "@ECHO OFF\r\nECHO Hello from the batch file\r\nECHO ON\r\n\x1A" "ECHO after the end mark\r\n");
  const ScriptRun r = run("screen\ncursor\n");
  ASSERT_EQ(r.code, kScriptOk) << r.errors;
  const auto rows = screen_rows(r.out);
  ASSERT_EQ(rows.size(), 25u);
  for (const auto& row : rows) EXPECT_EQ(row.size(), 80u);  // plain ASCII on this screen
  EXPECT_TRUE(shows(rows, "Hello from the batch file"));
  EXPECT_FALSE(shows(rows, "ECHO Hello"));  // echo was off
  EXPECT_FALSE(shows(rows, "after the end mark"));
  EXPECT_TRUE(shows(rows, "C:\\>"));
}

TEST_F(Prompt, DirListsTheMappedDirectoryAndTypeShowsTextUpToTheEndMark) {
  // 14 + 13 bytes of lines, the end mark and 7 bytes behind it make the 35 that DIR must show: it
  // counts the whole file, while TYPE stops at the mark.
  write_file("hello.txt", "Hello, world\r\nSecond line\r\n\x1A" "GARBAGE");
  write_file("QX.CFG", std::string(40, 'x'));
  fs::create_directories(drive_c / "sub");
  // CLS puts the TYPE command on the top row, which the fixed row numbers below rely on.
  const ScriptRun r = run("type DIR\nkey enter\nscreen\ntype CLS\nkey enter\ntype TYPE hello.txt\nkey enter\nscreen\n");
  ASSERT_EQ(r.code, kScriptOk) << r.errors;
  const auto dir = screen_rows(r.out, 0);
  EXPECT_TRUE(shows(dir, " Directory of  C:\\"));
  EXPECT_TRUE(shows(dir, "HELLO    TXT       35  "));
  EXPECT_TRUE(shows(dir, "QX       CFG       40"));
  EXPECT_TRUE(shows(dir, "SUB          <DIR>     "));
  // The subdirectory counts too: two files and SUB.
  EXPECT_TRUE(shows(dir, "        3 File(s) "));
  EXPECT_TRUE(shows(dir, "bytes free"));

  const auto type = screen_rows(r.out, 1);
  EXPECT_EQ(type[0].substr(0, 18), "C:\\>TYPE hello.txt");
  EXPECT_EQ(type[1].substr(0, 13), "Hello, world ");
  EXPECT_EQ(type[2].substr(0, 12), "Second line ");
  EXPECT_FALSE(shows(type, "GARBAGE"));
}

}  // namespace
}  // namespace quillbox::station
