// DOS programs on drive C: started by name at the station's prompt, on the x86 core.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "station/headless/script_runner.h"
#include "station/prompt/station_programs.h"

namespace quillbox::station {
namespace {

namespace fs = std::filesystem;

class PromptDosPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(DOS_TEST_PROGRAMS).empty()) GTEST_SKIP() << "the test programs need nasm";
    for (const fs::path& d : {drive_c_, drive_d_}) {
      fs::remove_all(d);
      fs::create_directories(d);
    }
    fs::copy_file(fs::path(DOS_TEST_PROGRAMS) / "HELLO.COM", drive_c_ / "HELLO.COM");
  }
  void TearDown() override {
    fs::remove_all(drive_c_);
    fs::remove_all(drive_d_);
  }
  struct Run {
    int code;
    std::string out, errors;
  };
  Run run_with(const std::string& script, std::vector<std::string> more_options = {}) {
    std::vector<std::string> words = {"--drive", "C=" + drive_c_.string(), "--drive", "D=" + drive_d_.string(),
                                      "--clock", "1991-03-15 09:30:00"};
    words.insert(words.end(), more_options.begin(), more_options.end());
    const auto parsed = parse_station_options(words, drive_c_);
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    std::istringstream in(script + "screen\n");
    std::ostringstream out, errors;
    const int code = run_script(in, parsed.value(), out, errors);
    return {code, out.str(), errors.str()};
  }
  // The screen after `script`, as the runner's first dump shows it.
  std::string screen_after(const std::string& script) {
    const Run r = run_with(script);
    EXPECT_EQ(r.code, kScriptOk) << r.errors;
    return r.out;
  }

  const std::string tag_ = std::to_string(::getpid());
  const fs::path drive_c_ = fs::temp_directory_path() / ("quillbox-prompt-dos-c-" + tag_);
  const fs::path drive_d_ = fs::temp_directory_path() / ("quillbox-prompt-dos-d-" + tag_);
};

TEST_F(PromptDosPrograms, ANameOnDriveCRunsFromItsRootAndFromAnotherDrive) {
  struct Case {
    const char* keys;
    const char* prompt_after;
  } cases[] = {
      {"type HELLO\nkey enter\n", "C:\\>"},
      {"type D:\nkey enter\ntype hello\nkey enter\n", "D:\\>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    const std::string screen = screen_after(c.keys);
    const auto shown = screen.find("HELLO FROM A COM FILE");
    ASSERT_NE(shown, std::string::npos) << screen;
    EXPECT_NE(screen.find(c.prompt_after, shown), std::string::npos) << screen;  // the prompt came back
    EXPECT_EQ(screen.find("Bad command"), std::string::npos) << screen;
  }
}

// --program dos: no built-in QX stands in front of C:\QX.EXE, whatever that file holds (here
// the greeting program), and without the file the run is refused before the PC starts.
TEST_F(PromptDosPrograms, ProgramDosRunsQxExeFromDriveCAndIsRefusedWithoutIt) {
  const std::string script = "type QX\nkey enter\n";
  const Run missing = run_with(script, {"--program", "dos"});
  EXPECT_EQ(missing.code, kScriptBad);
  EXPECT_NE(missing.errors.find("--program dos: no QX.EXE in " + drive_c_.string()), std::string::npos) << missing.errors;
  EXPECT_TRUE(missing.out.empty()) << "the PC started";

  fs::copy_file(drive_c_ / "HELLO.COM", drive_c_ / "qx.exe");  // found under any case, as DOS finds it
  const Run dos = run_with(script, {"--program", "dos"});
  ASSERT_EQ(dos.code, kScriptOk) << dos.errors;
  EXPECT_NE(dos.out.find("HELLO FROM A COM FILE"), std::string::npos) << dos.out;
  const Run host = run_with(script, {"--program", "host"});
  ASSERT_EQ(host.code, kScriptOk) << host.errors;
  EXPECT_EQ(host.out.find("HELLO FROM A COM FILE"), std::string::npos) << "the built-in QX went first: " << host.out;

  const auto bad = parse_station_options({"--program", "exe"}, drive_c_);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "--program wants host or dos, not 'exe'");
}

}  // namespace
}  // namespace quillbox::station
