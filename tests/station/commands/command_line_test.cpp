// The binary's command line and the default station's set-up checks: --version, --help, the usage
// on a bad option, a --shared directory that is not there, and the login name without USER.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <fstream>

#include "station/prompt/e2e_tmux.h"
#include "station/host/station_setup.h"

namespace quillbox::station::e2e {
namespace {

CommandResult quillbox(const std::string& arguments) {
  CommandResult r = run_command(std::string(QUILLBOX_BINARY) + " " + arguments + " </dev/null");
  r.status = WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
  return r;
}

TEST(CommandLine, AnswersAndRefusalsCreateNothing) {
  ScratchDirectory scratch;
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
      {"--home " + home.string() + " --bogus", 2, {"quillbox: unknown option --bogus (quillbox --help shows the usage)\n"}},
      {"station --home " + home.string() + " --ems lots", 2, {"--ems wants", "(quillbox --help shows the usage)"}},
      {"--home " + home.string() + " --shared " + (scratch.path / "not-mounted").string(), 2,
       {"--shared", "not-mounted", "no such directory"}},
      {"--home " + home.string() + " --shared " + (scratch.path / "plain-file").string(), 2,
       {"--shared", "not a directory"}},
  };
  for (const auto& c : cases) {
    const CommandResult r = quillbox(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.output;
    for (const auto& s : c.said) EXPECT_NE(r.output.find(s), std::string::npos) << c.arguments << ": " << s << "\n" << r.output;
    EXPECT_FALSE(fs::exists(home)) << c.arguments << " created the station";
    EXPECT_FALSE(fs::exists(scratch.path / "not-mounted")) << c.arguments;
  }
}

// Every command answers --help with its own usage, before it looks at anything else, and refuses
// a word it does not take in one line that points to that usage; nothing is created either way.
TEST(CommandLine, EveryCommandTakesHelpAndRefusesUnknownWordsInOneLine) {
  ScratchDirectory scratch;
  const std::string home = " --home " + (scratch.path / "home").string();
  struct Case {
    std::string arguments;
    int status;
    std::string said;
  } cases[] = {
      {"--help", 0, "  --help, -h "},
      {"station -h", 0, "usage: quillbox [station]"},
      {"script --help", 0, "usage: quillbox script FILE"},
      {"send --help", 0, "quillbox send --to NAME"},
      {"send --to BOB --help", 0, "quillbox send --to NAME"},
      {"messages --help", 0, "quillbox messages --count"},
      {"config --help", 0, "quillbox config --dos-line-ends"},
      {"popup --help", 0, "display-popup"},
      {"popup --bogus" + home, 2, "quillbox: unknown option --bogus (quillbox popup --help shows the usage)\n"},
      {"frob", 2, "quillbox: unknown command frob (quillbox --help shows the usage)\n"},
      {"station extra" + home, 2, "quillbox: the station takes no extra (quillbox --help shows the usage)\n"},
      {"script --bogus x", 2, "quillbox: unknown option --bogus (quillbox script --help shows the usage)\n"},
      {"script", 2, "quillbox: script wants exactly one FILE (quillbox script --help shows the usage)\n"},
      {"send --to BOB --bogus" + home, 2, "quillbox: unknown option --bogus (quillbox send --help shows the usage)\n"},
      {"send --to BOB extra" + home, 2, "quillbox: send takes no extra (quillbox send --help shows the usage)\n"},
      {"send --from Joe" + home, 2, "quillbox: send wants --to NAME (quillbox send --help shows the usage)\n"},
      {"messages --bogus" + home, 2, "quillbox: messages takes no --bogus (quillbox messages --help shows the usage)\n"},
      {"messages --count --follow" + home, 2, "quillbox: --count goes with neither --follow nor --everybody (quillbox messages --help shows the usage)\n"},
      {"config --dos-line-ends --ems 4" + home, 2, "quillbox: config takes no --ems (quillbox config --help shows the usage)\n"},
      {"config" + home, 2, "quillbox: config wants --dos-line-ends (quillbox config --help shows the usage)\n"},
  };
  for (const auto& c : cases) {
    const CommandResult r = quillbox(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.output;
    if (c.status == 0) {
      EXPECT_NE(r.output.find(c.said), std::string::npos) << c.arguments << "\n" << r.output;
    } else {
      EXPECT_EQ(r.output, c.said) << c.arguments;
    }
    EXPECT_FALSE(fs::exists(scratch.path / "home")) << c.arguments << " created the station";
  }
}

// Without USER the name comes from the user database: the station is that user's, not "USER"'s.
TEST(CommandLine, LoginNameFromTheUserDatabaseWithoutUser) {
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  ScratchDirectory scratch;
  const CommandResult r = run_command("env -u USER -u LOGNAME " + std::string(QUILLBOX_BINARY) + " --home " +
                                      (scratch.path / "home").string() + " </dev/null");
  EXPECT_NE(r.output.find("needs a terminal"), std::string::npos) << r.output;
  std::string dir = message_user_name(pw->pw_name);
  for (char& ch : dir) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(fs::exists(scratch.path / "home" / ("station-" + dir))) << r.output;
  std::ifstream cfg(scratch.path / "home" / ("station-" + dir) / "QX.CFG", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(cfg)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\r\n" + message_user_name(pw->pw_name) + "\r\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace quillbox::station::e2e
