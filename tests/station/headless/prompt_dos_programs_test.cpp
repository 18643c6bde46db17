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
  // The screen after `script`, as the runner's first dump shows it.
  std::string screen_after(const std::string& script) {
    const auto parsed = parse_station_options(
        {"--drive", "C=" + drive_c_.string(), "--drive", "D=" + drive_d_.string(), "--clock", "1991-03-15 09:30:00"},
        drive_c_);
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    std::istringstream in(script + "screen\n");
    std::ostringstream out, errors;
    EXPECT_EQ(run_script(in, parsed.value(), station_registry(), out, errors), kScriptOk) << errors.str();
    return out.str();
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

}  // namespace
}  // namespace quillbox::station
