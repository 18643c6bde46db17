// One rule makes a name given on the host a message file's name, wherever it is given: the
// station's --user (the name in its C:\QX.CFG), `send --to` (typed into the form, filed by the
// program through DOS), `messages --user`, and `messages` by the station's QX.CFG. DOS's upper
// case of code page 437 (ü 81h -> Ü 9Ah) and its eight characters, or a refusal that says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/host/cp437.h"
#include "scratch_directory.h"
#include "station/commands/messages_command.h"
#include "station/commands/send_command.h"
#include "station/commands/station_command.h"
#include "station/host/station_setup.h"

namespace quillbox::station {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out, errors;
};

template <typename Command>
Outcome run(Command command, const std::vector<std::string>& words) {
  std::ostringstream out, errors;
  const int status = command(words, out, errors);
  return {status, out.str(), errors.str()};
}

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

TEST(NameRule, OneRuleForTheStationSendAndMessages) {
  struct Case {
    const char* given;  // UTF-8, as typed on the host
    const char* file;   // the message file's host name; empty: refused
    const char* refusal;
  };
  const Case cases[] = {
      {"bob", "BOB.MSG", ""},
      {"Jürgen", "JÜRGEN.MSG", ""},
      {"zoë", "ZOE.MSG", ""},
      {"christine", "CHRISTIN.MSG", ""},
      {"jo.smith", "", "is no name DOS can give a file"},
      {"a b", "", "is no name DOS can give a file"},
      {"名前", "", "code page 437 does not have"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const bool refused = *c.file == '\0';
    test::ScratchDirectory home("qx-names");
    const fs::path shared = home.path / "shared";
    fs::create_directory(shared);

    const Result<SetupWords> setup = split_setup_words({"--user", c.given, "--shared", shared.string()});
    const std::string error = setup.ok() ? "" : setup.error();
    EXPECT_EQ(error.find(c.refusal) != std::string::npos && !error.empty(), refused) << error;

    const Outcome sent = run(run_send_command, {"--to", c.given, "--from", "Carol", "--user", "alice", "--shared", shared.string()});
    EXPECT_EQ(sent.status, refused ? kSendBad : kSent) << sent.errors;
    const Outcome read = run(run_messages_command, {"--user", c.given, "--shared", shared.string()});
    if (refused) {
      EXPECT_NE(sent.errors.find(c.refusal), std::string::npos) << sent.errors;
      EXPECT_TRUE(files_in(shared).empty()) << "nothing filed";
      EXPECT_EQ(read.status, 2);
      EXPECT_NE(read.errors.find(c.refusal), std::string::npos) << read.errors;
      continue;
    }
    EXPECT_EQ(files_in(shared), std::vector<std::string>{c.file}) << "the form filed it under the one name";
    EXPECT_EQ(read.status, 0) << read.errors;
    EXPECT_NE(read.out.find("Carol"), std::string::npos) << read.out;

    // The station made for the user names the same file in its QX.CFG, and `messages` finds it there.
    const StationLayout layout = default_layout(home.path, setup_user(setup.value()), shared);
    EXPECT_EQ(platform::cp437_to_utf8(layout.user) + ".MSG", c.file);
    create_station(layout);
    const Outcome own = run(run_messages_command,
                        {"--drive", "C=" + layout.drive_c.string(), "--drive", "S=" + shared.string()});
    EXPECT_EQ(own.status, 0) << own.errors;
    EXPECT_NE(own.out.find("Carol"), std::string::npos) << own.out;
  }
}

// send and messages, given no --user, make the login one user name by the same rule.
TEST(NameRule, SendAndMessagesDeriveTheSameNameFromTheLogin) {
  test::ScratchDirectory home("qx-login");
  const char* saved = std::getenv("USER");
  const std::string old = saved ? saved : "";
  ::setenv("USER", "john.smith", 1);
  const Outcome sent = run(run_send_command, {"--to", "EVERYBODY", "--from", "x", "--shared", home.path.string()});
  const Outcome read = run(run_messages_command, {"--everybody", "--shared", home.path.string()});
  const Outcome own = run(run_messages_command, {"--shared", home.path.string()});
  if (saved) ::setenv("USER", old.c_str(), 1);
  else ::unsetenv("USER");
  EXPECT_EQ(sent.status, kSent) << sent.errors;
  EXPECT_EQ(read.status, 0) << read.errors;
  EXPECT_NE(read.out.find("Message sent by: JOHNSMIT"), std::string::npos) << read.out;
  EXPECT_EQ(own.status, 1) << "JOHNSMIT.MSG does not exist yet: " << own.errors;
  EXPECT_NE(own.errors.find("JOHNSMIT.MSG does not exist"), std::string::npos) << own.errors;
}

}  // namespace
}  // namespace quillbox::station
