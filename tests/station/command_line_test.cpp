// The binary's command line and the default station's set-up checks: --version, --help, the usage
// on a bad option, a --shared directory that is not there, and the login name without USER.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <fstream>

#include "station/e2e_tmux.h"
#include "station/station_setup.h"

namespace quillbox::station::e2e {
namespace {

// Runs the real binary through a shell command and judges it by exit status, output and what it
// leaves on disk. Standard input comes from /dev/null, so no run has a terminal to open a station
// on. The helper turns the raw wait status into the exit code, or -1 when the program did not exit
// normally, which matches none of the expected codes. One test covers calls that must end before a
// station is created, the other a call that gets as far as creating one.
CommandResult quillbox(const std::string& arguments) {
  CommandResult r = run_command(std::string(QUILLBOX_BINARY) + " " + arguments + " </dev/null");
  r.status = WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
  return r;
}

TEST(CommandLine, AnswersAndRefusalsCreateNothing) {
  ScratchDirectory scratch;
  // Only the path is formed; the directory is not created, so its existence after a run means that
  // the binary made it.
  const fs::path home = scratch.path / "home";
  std::ofstream(scratch.path / "plain-file") << "x";
  struct Case {
    std::string arguments;
    int status;
    std::vector<std::string> said;
  } cases[] = {
      {"--version", 0, {"quillbox 1.22"}},
      {"station --home " + home.string() + " --version", 0, {"quillbox 1.22"}},
      {"--help", 0, {"usage: quillbox", "hot key is Alt+Q", "Ctrl-] and then", "Leaving: EXIT", "then x"}},
      {"--home " + home.string() + " --bogus", 2, {"unknown option --bogus", "usage: quillbox"}},
      {"station --home " + home.string() + " --ems lots", 2, {"--ems wants", "usage: quillbox"}},
      {"--home " + home.string() + " --shared " + (scratch.path / "not-mounted").string(), 2,
       {"--shared", "not-mounted", "no such directory"}},
      {"--home " + home.string() + " --shared " + (scratch.path / "plain-file").string(), 2,
       {"--shared", "not a directory"}},
  };
  // All cases share one scratch directory, so the existence checks run after each command to name
  // the one that created something.
  for (const auto& c : cases) {
    const CommandResult r = quillbox(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.output;
    for (const auto& s : c.said) EXPECT_NE(r.output.find(s), std::string::npos) << c.arguments << ": " << s << "\n" << r.output;
    EXPECT_FALSE(fs::exists(home)) << c.arguments << " created the station";
    EXPECT_FALSE(fs::exists(scratch.path / "not-mounted")) << c.arguments;
  }
}

// Without USER the name comes from the user database: the station is that user's, not "USER"'s.
TEST(CommandLine, LoginNameFromTheUserDatabaseWithoutUser) {
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  ScratchDirectory scratch;
  // The command is built here because env has to come before the binary. LOGNAME is removed as
  // well, so neither variable can supply the name.
  const CommandResult r = run_command("env -u USER -u LOGNAME " + std::string(QUILLBOX_BINARY) + " --home " +
                                      (scratch.path / "home").string() + " </dev/null");
  // The run stops for lack of a terminal, yet the station directory and its configuration are
  // already written by then.
  EXPECT_NE(r.output.find("needs a terminal"), std::string::npos) << r.output;
  std::string dir = message_user_name(pw->pw_name);
  // The directory uses the lower-case form of the name while the configuration keeps it as
  // message_user_name returns it. The cast matters because tolower is undefined for negative char
  // values.
  for (char& ch : dir) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(fs::exists(scratch.path / "home" / ("station-" + dir))) << r.output;
  std::ifstream cfg(scratch.path / "home" / ("station-" + dir) / "QX.CFG", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(cfg)), std::istreambuf_iterator<char>());
  // The line ends on both sides make the name match as a whole item: JO would not be found in a
  // line holding JOE.
  EXPECT_NE(text.find("\r\n" + message_user_name(pw->pw_name) + "\r\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace quillbox::station::e2e
