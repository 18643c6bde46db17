// Script lines and station options as the runner reads them, before any machine runs.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "station/headless/script_line.h"
#include "platform/dos/drives/smb_drive.h"
#include "station/host/station_options.h"

namespace quillbox::station {
namespace {

TEST(ScriptLine, SkipsBlankAndCommentLines) {
  for (const char* text : {"", "   ", "\t", "# a comment", "   # indented comment", "\r"}) {
    const ParsedLine p = parse_script_line(text);
    ASSERT_TRUE(p.ok()) << text;
    EXPECT_FALSE(p.value().has_value()) << text;
  }
}

TEST(ScriptLine, TypeKeepsTheRestOfTheLineExactly) {
  struct Case {
    const char* line;
    const char* text;
  } cases[] = {
      {"type DIR", "DIR"},
      {"type  two leading", " two leading"},
      {"type Hello, World!  ", "Hello, World!  "},
      {"type TYPE C:\\QX.CFG\r", "TYPE C:\\QX.CFG"},  // a CR LF script
      {"type #not a comment", "#not a comment"},
  };
  for (const auto& c : cases) {
    const ParsedLine p = parse_script_line(c.line);
    ASSERT_TRUE(p.ok() && p.value()) << c.line << ": " << (p.ok() ? "" : p.error());
    EXPECT_EQ(p.value()->kind, ScriptLine::Kind::Type);
    EXPECT_EQ(p.value()->text, c.text) << c.line;
  }
}

TEST(ScriptLine, ReadsEveryCommandWithItsArguments) {
  using K = ScriptLine::Kind;
  EXPECT_EQ(parse_script_line("key alt+f3").value()->text, "alt+f3");
  EXPECT_EQ(parse_script_line("key lshift+rshift+f1").value()->kind, K::Key);
  EXPECT_EQ(parse_script_line("ticks 18").value()->number, 18u);
  EXPECT_EQ(parse_script_line("ticks 0").value()->number, 0u);
  EXPECT_EQ(parse_script_line("attrs 25").value()->number, 25u);
  EXPECT_EQ(parse_script_line("screen").value()->kind, K::Screen);
  EXPECT_EQ(parse_script_line("cursor").value()->kind, K::Cursor);
  EXPECT_EQ(parse_script_line("speaker").value()->kind, K::Speaker);
  EXPECT_TRUE(parse_script_line("printer on").value()->on);
  EXPECT_FALSE(parse_script_line("printer off").value()->on);

  const auto fault = parse_script_line("fault s: not-ready").value();
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->drive, 'S');
  EXPECT_EQ(fault->fault, DriveFault::NotReady);
  EXPECT_EQ(parse_script_line("fault C write-protect").value()->fault, DriveFault::WriteProtect);
  EXPECT_EQ(parse_script_line("fault C none").value()->fault, DriveFault::None);
  const auto full = parse_script_line("fault C full 100").value();
  ASSERT_TRUE(full);
  EXPECT_EQ(full->fault, DriveFault::Full);
  EXPECT_EQ(full->number, 100u);
}

TEST(ScriptLine, WaitTakesTheRestOfTheLineAndALastNumberAsItsTicks) {
  struct Case {
    const char* line;
    const char* text;
    std::uint64_t ticks;
  } cases[] = {
      {"wait C:\\>", "C:\\>", kDefaultWaitTicks},
      {"wait F10 to SEND MESSAGE 100", "F10 to SEND MESSAGE", 100},
      {"wait  Send message to:   ", "Send message to:", kDefaultWaitTicks},
      {"wait 42", "42", kDefaultWaitTicks},  // a number alone is the text
      {"wait Room 101 5\r", "Room 101", 5},
  };
  for (const auto& c : cases) {
    const auto p = parse_script_line(c.line);
    ASSERT_TRUE(p.ok() && p.value()) << c.line << ": " << (p.ok() ? "" : p.error());
    EXPECT_EQ(p.value()->kind, ScriptLine::Kind::Wait) << c.line;
    EXPECT_EQ(p.value()->text, c.text) << c.line;
    EXPECT_EQ(p.value()->number, c.ticks) << c.line;
  }
}

TEST(ScriptLine, RefusesMalformedLines) {
  for (const char* text : {"typo", "type", "type ", "key", "key a b", "ticks", "ticks -1", "ticks 5x", "ticks 1 2",
                           "attrs 0", "attrs 26", "attrs", "screen 1", "cursor now", "fault", "fault C",
                           "fault CC none", "fault 1 none", "fault C broken", "fault C none 5", "printer",
                           "printer maybe", "SCREEN", "wait", "wait   ", "wait x 0", "wait x 1000001"}) {
    const ParsedLine p = parse_script_line(text);
    EXPECT_FALSE(p.ok()) << "accepted: " << text;
    if (!p.ok()) {
      EXPECT_FALSE(p.error().empty()) << text;
    }
  }
}

struct Options : ::testing::Test {
  // A directory of its own: the test runner starts these tests in parallel processes.
  std::filesystem::path dir;
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillbox-options-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    std::filesystem::create_directories(dir / "shared");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  Result<StationOptions> parse(std::vector<std::string> words) { return parse_station_options(words, dir); }
};

TEST_F(Options, DefaultsGiveDriveCAsTheCurrentDirectory) {
  const auto p = parse({"script.txt"});
  ASSERT_TRUE(p.ok()) << p.error();
  const auto& s = p->settings;
  EXPECT_EQ(p->arguments, std::vector<std::string>{"script.txt"});
  ASSERT_EQ(s.drives.size(), 1u);
  EXPECT_EQ(s.drives.at('C'), dir);
  EXPECT_EQ(s.adapter, platform::Adapter::Vga);
  EXPECT_EQ(s.ems_pages, 64);
  EXPECT_TRUE(s.mouse);
  EXPECT_EQ(s.dos_major, 3);
  EXPECT_EQ(s.dos_minor, 30);
  EXPECT_FALSE(s.clock.has_value());
}

TEST_F(Options, EveryOptionReachesTheSettings) {
  const auto shared = (dir / "shared").string();
  const auto p = parse({"--drive", "s=" + shared, "--drive", "C=" + dir.string(), "--adapter", "mda", "--ems", "0",
                        "--no-mouse", "--dos", "2.11", "--printer", "out.prn", "--clock", "1991-06-30 23:59:50", "f"});
  ASSERT_TRUE(p.ok()) << p.error();
  const auto& s = p->settings;
  EXPECT_EQ(s.drives.at('S'), std::filesystem::path(shared));
  EXPECT_EQ(s.drives.at('C'), dir);
  EXPECT_EQ(s.adapter, platform::Adapter::Mda);
  EXPECT_EQ(s.ems_pages, 0);
  EXPECT_FALSE(s.mouse);
  EXPECT_EQ(s.dos_major, 2);
  EXPECT_EQ(s.dos_minor, 11);
  EXPECT_EQ(s.printer_output, "out.prn");
  ASSERT_TRUE(s.clock);
  EXPECT_EQ(s.clock->day, 30);
  EXPECT_EQ(s.clock->second, 50);
}

TEST_F(Options, RefusesBadOptionsWithAReason) {
  const std::vector<std::vector<std::string>> bad = {
      {"--drive"},          {"--drive", "C"},         {"--drive", "CC=/tmp"},   {"--drive", "1=/tmp"},
      {"--drive", "D=" + (dir / "missing").string()}, {"--adapter", "ega"},     {"--ems", "-1"},
      {"--ems", "many"},    {"--ems", "99999"},       {"--dos", "three"},       {"--clock", "1991-13-01 00:00:00"},
      {"--clock", "noon"},  {"--printer", ""},        {"--colour"},
  };
  for (const auto& words : bad) {
    const auto p = parse(words);
    EXPECT_FALSE(p.ok()) << words[0] << " " << (words.size() > 1 ? words[1] : "");
    if (!p.ok()) {
      EXPECT_FALSE(p.error().empty());
    }
  }
}

struct ShareCase {
  std::string url;
  std::string server, share, path, user;
  std::uint16_t port;
};

TEST_F(Options, AShareDriveTakesServerPortShareAndPathFromItsUrl) {
  const ShareCase cases[] = {
      {"smb://files/q", "files", "q", "", "", 445},
      {"smb://10.0.0.5:14455/q/msgs/inbox/", "10.0.0.5", "q", "msgs/inbox", "", 14455},
      {"smb://alice@files/q//msgs", "files", "q", "msgs", "alice", 445},
  };
  for (const auto& c : cases) {
    const auto p = parse({"--drive", "S=" + c.url});
    ASSERT_TRUE(p.ok()) << c.url << ": " << p.error();
    const auto& share = p->settings.share_drives.at('S');
    EXPECT_EQ(share.server, c.server) << c.url;
    EXPECT_EQ(share.port, c.port) << c.url;
    EXPECT_EQ(share.share, c.share) << c.url;
    EXPECT_EQ(share.path, c.path) << c.url;
    EXPECT_EQ(share.user, c.user) << c.url;
    EXPECT_FALSE(p->settings.drives.contains('S')) << c.url;
  }
}

TEST_F(Options, RefusesAPasswordInTheUrlAndABadShareUrl) {
  for (const char* url : {"smb://alice:secret@files/q", "smb://files", "smb://files/", "smb://:445/q",
                          "smb://files:99999/q", "smb://files:x/q", "smb://files/q/../up", "smb://files/q/./a"}) {
    const auto p = parse({"--drive", std::string("S=") + url});
    EXPECT_FALSE(p.ok()) << url;
  }
  const auto with_password = parse({"--drive", "S=smb://alice:secret@files/q"});
  EXPECT_NE(with_password.error().find("credentials file"), std::string::npos) << with_password.error();
  EXPECT_FALSE(parse({"--drive", "C=smb://files/q"}).ok()) << "C: holds the station's lock: a host directory";
}

TEST_F(Options, CredentialsComeFromAPrivateFileNamedByOptionOrEnvironment) {
  const auto file = dir / "creds";
  std::ofstream(file) << "# for the share\nusername = bob\npassword=s3cret\ndomain=WORK\n";
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const auto p = parse({"--drive", "S=smb://files/q", "--smb-credentials", file.string()});
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->settings.share_drives.at('S').user, "bob");
  EXPECT_EQ(p->settings.share_drives.at('S').credentials, file);
  platform::dos::ShareCredentials read;
  EXPECT_EQ(platform::dos::read_share_credentials(file, read), "");
  EXPECT_EQ(read.password, "s3cret");
  EXPECT_EQ(read.domain, "WORK");

  ::setenv(kShareCredentialsVariable, file.c_str(), 1);
  const auto from_environment = parse({"--drive", "S=smb://carol@files/q"});
  ::unsetenv(kShareCredentialsVariable);
  ASSERT_TRUE(from_environment.ok()) << from_environment.error();
  EXPECT_EQ(from_environment->settings.share_drives.at('S').user, "carol");  // the URL's name wins
  EXPECT_EQ(from_environment->settings.share_drives.at('S').credentials, file);

  std::filesystem::permissions(file, std::filesystem::perms::group_read, std::filesystem::perm_options::add);
  const auto readable = parse({"--drive", "S=smb://files/q", "--smb-credentials", file.string()});
  EXPECT_FALSE(readable.ok());
  EXPECT_NE(readable.error().find("chmod 600"), std::string::npos) << readable.error();
}

}  // namespace
}  // namespace quillbox::station
