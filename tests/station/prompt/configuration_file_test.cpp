// The configuration file as QX reads it at start-up: the screens of a missing and of a bad file,
// the key they wait for, and items standing on fewer lines.
#include <gtest/gtest.h>

#include "station/prompt/prompt_station.h"

namespace quillbox::program::testing {
namespace {

const std::string kMissingLine = "\\qx.cfg can not be found in your c:\\";
const std::string kBadLine = "\\qx.cfg does not contain the proper information.";

// Starts QX at the prompt, checks the screen it leaves (with `reason` on row 4, when given) and
// that it waits for a key, then presses one and checks that nothing stayed resident.
void expect_configuration_screen(PromptStation& s, const std::string& first_line, const std::string& key,
                                 const std::string& prompt = "C:\\>", const std::string& reason = "") {
  const long before = s.free_bytes();
  const int reason_rows = reason.empty() ? 0 : 1;
  s.command("QX");
  EXPECT_EQ(s.trimmed_row(1), first_line);
  EXPECT_EQ(s.trimmed_row(2), "Read *.DOC");
  EXPECT_EQ(s.trimmed_row(3), "");
  EXPECT_EQ(s.trimmed_row(4), reason);
  for (int r = 5; r <= 25; ++r) EXPECT_EQ(s.trimmed_row(r), "") << "row " << r << " cleared";
  EXPECT_EQ(s.harness().cursor().row, 4 + reason_rows);
  s.harness().ticks(5);
  EXPECT_EQ(s.last_row_with(prompt), 0) << "still waiting for a key";
  s.press(key);
  EXPECT_EQ(s.trimmed_row(5 + reason_rows), prompt) << "back at the prompt after the interpreter's blank line";
  EXPECT_EQ(s.free_bytes(), before) << "nothing resident";
}

TEST(ConfigurationFile, MissingShowsItsScreenAndEndsOnAnyKey) {
  for (const char* key : {"f1", "a", "enter"}) {
    SCOPED_TRACE(key);
    PromptStation s;
    s.boot();
    expect_configuration_screen(s, kMissingLine, key);
  }
}

TEST(ConfigurationFile, BadShowsItsScreenAndEndsOnAnyKey) {
  const std::string seven_lines = "C:\\\r\nS:\\\r\n1\r\n0\r\nALICE\r\nALT\r\nF1\r\n\x1A";
  const std::string cases[] = {
      seven_lines,
      configuration_file("ALT", "F1", "N", "C:\\", "blue"),
      configuration_file("ALT", "F1", "N", "C:\\", ""),
      "",
  };
  for (const auto& file : cases) {
    SCOPED_TRACE(file);
    PromptStation s;
    s.put_file("QX.CFG", file);
    s.boot();
    expect_configuration_screen(s, kBadLine, "esc");
  }
}

// A user name DOS takes for a device would make the own message file that device (CLOCK$ never
// ends a read): refused as the configuration is read, and said why.
TEST(ConfigurationFile, AUserNameThatIsADeviceIsRefusedWithItsReason) {
  for (const std::string user : {"CLOCK$", "con", "Lpt1.MSG"}) {
    SCOPED_TRACE(user);
    PromptStation s;
    s.put_file("QX.CFG", "C:\\\r\nS:\\\r\n1\r\n0\r\n" + user + "\r\nALT\r\nF1\r\nN\r\n\x1A");
    s.boot();
    expect_configuration_screen(s, kBadLine, "esc", "C:\\>", "The user name " + user + " is the name of a DOS device.");
  }
}

TEST(ConfigurationFile, ItemsMayShareLinesSeparatedByCommas) {
  PromptStation s;
  s.put_file("QX.CFG", "C:\\,S:\\,1\r\n0, ALICE\r\nctr,x,n\r\n\x1A");
  s.boot();
  s.command("QX");
  EXPECT_EQ(s.text(4, 48, 26), "Activate by pressing CTR/x");
  EXPECT_EQ(s.last_row_with("proper information"), 0);
}

TEST(ConfigurationFile, IsLookedForInTheRootOfTheCurrentDrive) {
  auto settings = PromptStation::default_settings();
  std::string pattern = (fs::temp_directory_path() / "qx-drive-d-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path drive_d = pattern;
  settings.drives['D'] = drive_d;
  {
    PromptStation s(settings);
    s.put_file("QX.CFG", configuration_file("ALT", "F1"));  // on C: only
    s.boot();
    s.command("D:");
    expect_configuration_screen(s, kMissingLine, "x", "D:\\>");
  }
  fs::remove_all(drive_d);
}

}  // namespace
}  // namespace quillbox::program::testing
