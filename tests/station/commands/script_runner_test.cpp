// The script runner's own checks before the machine starts: what it takes as a script file, and
// the drive C: it runs on (the mapped one under the station lock, or a private one).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <variant>

#include "startup/message_station.h"
#include "station/headless/script_runner.h"
#include "station/host/station_lock.h"

namespace quillbox::station {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempDirectory;

constexpr const char* kDirScript = "type DIR\nkey enter\nscreen\n";

struct ScriptResult {
  int code = 0;
  std::string out, errors;
};

// Runs `script` (given as text, or as a file's path) and gives what it printed.
ScriptResult run(const std::variant<std::string, fs::path>& script, const StationOptions& options) {
  std::ostringstream out, errors;
  ScriptResult r;
  if (const auto* text = std::get_if<std::string>(&script)) {
    std::istringstream in(*text);
    r.code = run_script(in, options, out, errors);
  } else {
    r.code = run_script_file(std::get<fs::path>(script), options, out, errors);
  }
  r.out = out.str();
  r.errors = errors.str();
  return r;
}

StationOptions on_drive_c(const fs::path& drive_c) {
  StationOptions o;
  o.settings.drives['C'] = drive_c;
  return o;
}

TEST(ScriptFile, OnlyAReadableRegularFileIsRunAnythingElseIsOneLineAndStatusTwo) {
  TempDirectory dir;
  const fs::path script = dir.path / "dir.script", fifo = dir.path / "fifo", locked = dir.path / "locked.script";
  std::ofstream(script) << kDirScript;
  std::ofstream(locked) << kDirScript;
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // nobody writes it: opening it to read would wait
  fs::create_directory(dir.path / "sub");
  const bool root = ::geteuid() == 0;  // reads a file whatever its mode

  struct Case {
    fs::path path;
    const char* why;  // in the message; empty: the script runs
  } cases[] = {
      {script, ""},
      {dir.path / "sub", "a directory, not a regular file"},
      {fifo, "a FIFO, not a regular file"},
      {"/dev/null", "a character device, not a regular file"},
      {dir.path / "missing", "No such file or directory"},
      {locked, root ? "" : "Permission denied"},
  };
  for (const auto& c : cases) {
    const ScriptResult r = run(c.path, on_drive_c(dir.path));
    if (*c.why == '\0') {
      EXPECT_EQ(r.code, kScriptOk) << c.path << ": " << r.errors;
      EXPECT_NE(r.out.find("Directory of  C:\\"), std::string::npos) << c.path;
      continue;
    }
    EXPECT_EQ(r.code, kScriptBad) << c.path;
    EXPECT_EQ(r.errors, "cannot run script " + c.path.string() + ": " + c.why + "\n");
    EXPECT_EQ(r.out, "") << c.path;
  }
}

TEST(ScriptDriveC, AMappedCIsHeldForTheRunWithTheLockFileOutOfDosSight) {
  TempDirectory c;
  std::ofstream(c.path / "HELLO.TXT") << "hello";
  {
    const Result<StationLock> station = take_station_lock(c.path, kStationWayOut);
    ASSERT_TRUE(station.ok()) << station.error();
    const ScriptResult refused = run(std::string(kDirScript), on_drive_c(c.path));
    EXPECT_EQ(refused.code, kScriptBad);
    for (const std::string& part : {"in use by the station of process " + std::to_string(::getpid()),
                                    std::string(kHeadlessWayOut)})
      EXPECT_NE(refused.errors.find(part), std::string::npos) << refused.errors;
    EXPECT_EQ(refused.out, "");
  }
  const ScriptResult r = run(std::string(kDirScript), on_drive_c(c.path));
  ASSERT_EQ(r.code, kScriptOk) << r.errors;
  EXPECT_NE(r.out.find("HELLO    TXT"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 File(s)"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(c.path / kStationLockFile));
}

// `quillbox script` started in a directory holding a file, with the temporary directory pointed
// at one of the test's own to see what the run leaves there.
// A wait line goes on as soon as its text shows, within its ticks; past them the run stops with
// the line's number and status 3, and what came before it is printed.
TEST(ScriptWait, GoesOnWhenTheTextShowsAndStopsWithStatusThreeWhenItDoesNot) {
  TempDirectory c;
  std::ofstream(c.path / "HELLO.TXT") << "hello there";
  const auto shown = run(std::string("type TYPE HELLO.TXT\nkey enter\nwait hello there 1\nscreen\n"), on_drive_c(c.path));
  EXPECT_EQ(shown.code, kScriptOk) << shown.errors;
  EXPECT_NE(shown.out.find("hello there"), std::string::npos);

  const auto late = run(std::string("screen\nwait never shown 5\nscreen\n"), on_drive_c(c.path));
  EXPECT_EQ(late.code, kScriptWaitTimedOut);
  EXPECT_EQ(late.errors, "line 2: 'never shown' not on the screen within 5 ticks\n");
  EXPECT_EQ(std::count(late.out.begin(), late.out.end(), '\n'), 26) << "only the first screen was printed";
}

TEST(ScriptDriveC, WithoutOneTheRunGetsAPrivateEmptyCNotTheCurrentDirectoryAndRemovesIt) {
  TempDirectory work, tmp;
  std::ofstream(work.path / "HELLO.TXT") << "hello";
  std::ofstream(work.path / "dir.script") << kDirScript;
  const std::string command = "cd '" + work.path.string() + "' && TMPDIR='" + tmp.path.string() + "' '" +
                              QUILLBOX_BINARY + "' script dir.script >out.txt 2>errors.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kScriptOk) << read_bytes(work.path / "errors.txt");
  const std::string out = read_bytes(work.path / "out.txt");
  EXPECT_NE(out.find("File not found"), std::string::npos) << out;
  EXPECT_TRUE(fs::is_empty(tmp.path)) << "the private C: was left behind";
  EXPECT_FALSE(fs::exists(work.path / kStationLockFile));
}

}  // namespace
}  // namespace quillbox::station
