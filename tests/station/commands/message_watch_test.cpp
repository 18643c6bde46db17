// The new-message watch on a host directory: inotify reports a change at once, without waiting
// for the poll; a file the station writes anew takes the notes its create emptied with it, those
// another station appended just before included.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "scratch_directory.h"
#include "startup/message_station.h"
#include "station/watch/file_watch.h"
#include "station/watch/message_records.h"
#include "station/watch/message_watch.h"
#include "station/commands/messages_command.h"

namespace quillbox::station {
namespace {

namespace fs = std::filesystem;

// A record as stations frame it: an empty line, the top border, a line, the bottom border.
std::string record(const std::string& text) {
  return "\r\n\xC9\xCD\xCD\xBB\r\n\xBA" + text + "\xBA\r\n\xC8\xCD\xCD\xBC\r\n";
}

// Adds a record before the end mark, as another station appends.
void add_record(const fs::path& file, const std::string& bytes) {
  std::ifstream in(file, std::ios::binary);
  const std::string old(std::istreambuf_iterator<char>(in), {});
  std::ofstream(file, std::ios::binary) << old.substr(0, old.find('\x1A')) << bytes << '\x1A';
}

// C: and a shared S: holding the message files of `user` and everybody.
struct Share {
  explicit Share(const std::string& user, const std::string& own_bytes = "\x1A") {
    fs::create_directories(c());
    fs::create_directories(s());
    std::ofstream(s() / (user + ".MSG"), std::ios::binary) << own_bytes;
    std::ofstream(s() / "EVRYBODY.MSG", std::ios::binary) << '\x1A';
    location = MessageLocation{{{'C', c()}, {'S', s()}}, "S:\\", user};
  }
  fs::path c() const { return base.path / "c"; }
  fs::path s() const { return base.path / "s"; }
  test::ScratchDirectory base{"qx-watch"};
  MessageLocation location;
};

// A poll interval far longer than the test, so only inotify can report before it.
constexpr auto kNoPollDuringTheTest = std::chrono::hours(1);

TEST(FileWatch, InotifyReportsAChangeBeforeThePollIsDue) {
  struct Case {
    const char* what;
    bool force_polling;
    bool seen_at_once;
  };
  const Case cases[] = {{"inotify", false, true}, {"polling alone", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Share share("BOB");
    const auto file = share.location.watched("BOB");
    ASSERT_TRUE(file);
    FileWatch watch({*file}, c.force_polling, kNoPollDuringTheTest);
    add_record(share.s() / "BOB.MSG", record("a note"));
    const auto now = FileWatch::Clock::now();
    EXPECT_EQ(watch.changed(now).size(), c.seen_at_once ? 1u : 0u);
    EXPECT_EQ(watch.changed(now + 2 * kNoPollDuringTheTest).size(), c.seen_at_once ? 0u : 1u)
        << "the poll finds what was not reported yet";
  }
}

// A program on the station that writes S:\ALICE.MSG anew (DOS create, one record, close).
constexpr const char* kRewriteProgram = "REWRITE";
const std::string kRewritten = record("written anew") + "\x1A";

platform::dos::ProgramRegistry with_rewrite() {
  auto programs = testing::test_shell_programs();
  programs.add({kRewriteProgram, 0x10, [](platform::Machine& m, const platform::dos::ProcessStart& start) {
                  const auto segment = static_cast<std::uint16_t>(start.psp + 0x10);
                  const std::string name = "S:\\ALICE.MSG";
                  constexpr std::uint16_t kData = 0x40;
                  for (std::size_t i = 0; i <= name.size(); ++i)
                    m.memory().write8(segment, static_cast<std::uint16_t>(i), i < name.size() ? name[i] : 0);
                  for (std::size_t i = 0; i < kRewritten.size(); ++i)
                    m.memory().write8(segment, static_cast<std::uint16_t>(kData + i), static_cast<std::uint8_t>(kRewritten[i]));
                  platform::Regs r;
                  r.set_ah(0x3C);  // create: empties the file
                  r.ds = segment;
                  m.int_(0x21, r);
                  const std::uint16_t handle = r.ax;
                  r = platform::Regs{};
                  r.set_ah(0x40);
                  r.bx = handle;
                  r.cx = static_cast<std::uint16_t>(kRewritten.size());
                  r.ds = segment;
                  r.dx = kData;
                  m.int_(0x21, r);
                  r = platform::Regs{};
                  r.set_ah(0x3E);
                  r.bx = handle;
                  m.int_(0x21, r);
                  r = platform::Regs{};
                  r.ax = 0x4C00;
                  m.int_(0x21, r);
                }});
  return programs;
}

// The station writes its own message file anew just after another station appended a note: the
// create emptied the file, that note with it, so what the station wrote is all there is and
// nothing is news.
TEST(MessageWatch, AFileTheStationWritesAnewHoldsNoNewsOfWhatTheCreateEmptied) {
  Share share("ALICE", record("seen before") + "\x1A");
  testing::MessageStation st(share.s(), {}, with_rewrite());
  const auto own = share.location.watched("ALICE"), broadcast = share.location.watched("EVRYBODY");
  ASSERT_TRUE(own && broadcast);
  MessageWatch watch(NoticeFiles{*own, *broadcast, "ALICE", "S:\\EVRYBODY.MSG"}, st.pc().dos(), false);
  add_record(share.s() / "ALICE.MSG", record("just sent"));

  st.type(std::string(kRewriteProgram) + "\r");
  st.ticks(20);
  ASSERT_EQ(read_watched(*own).bytes, kRewritten);

  watch.check(FileWatch::Clock::now() + 2 * kMessagePollInterval);
  EXPECT_EQ(watch.status(), "") << "a notice for a note the create emptied";
}

}  // namespace
}  // namespace quillbox::station
