// Stations on a drive of an SMB share, against a private Samba server: several, each in a host
// process of its own with a connection of its own, send to BOB while BOB erases his messages;
// every record reported sent must be in his file whole or have been erased whole, none twice,
// with one end mark. And the server killed at any step of a send leaves BOB's file as it was
// or with the whole record.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "platform/dos/drives/samba_server.h"
#include "platform/dos/drives/smb_drive.h"
#include "station/prompt/forked_senders.h"
#include "station/watch/message_watch.h"
#include "station/commands/send_command.h"
#include "station/host/share_check.h"

// The SMB client library keeps a few bytes of its own state (allocated by talloc) to the end.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtalloc.so\n"; }

namespace quillbox::testing {
namespace {

constexpr const char* kMessages = "msgs";  // the drive's directory below the share
constexpr int kStationTimeoutMs = 5000;

struct Load {
  const char* name;
  int stations;
  int sends;  // per station
  bool over_share;  // false: the same load on a host directory, for comparison
  // Whether every send must go through; a measurement of many stations in compressed time (each
  // tick half a millisecond) may see the append lock's wait run out, and the notice say so.
  bool all_sent = true;
};

ReliabilitySetup sender(int number, const std::optional<platform::ShareDrive>& share) {
  ReliabilitySetup setup;
  setup.user = "S" + std::to_string(number);
  setup.share = share;
  return setup;
}

// BOB erasing his messages, keeping each time what his file held when the erase cut it.
struct Eraser {
  Eraser(const fs::path& file, const fs::path& shared, const std::optional<platform::ShareDrive>& share)
      : st(shared, bob(share)), cut(st, file) {
    st.start_qx();
  }
  static ReliabilitySetup bob(const std::optional<platform::ShareDrive>& share) {
    ReliabilitySetup s;
    s.user = "BOB";
    s.share = share;
    return s;
  }
  void erase() {
    st.pop_up();
    cut.begin();
    st.press("f5");
    tick_until(st, [&] { return cut.seen() && !st.shows("F5=Erase Mine"); });
    cut.end();
    for (int i = 0; i < 10 && !st.at_prompt(); ++i) {
      st.press("esc");
      st.ticks(1);
    }
  }

  ReliabilityStation st;
  CutWatch cut;
};

// Runs the load; prints what it saw and the records per second.
void run_load(const Load& load) {
  SambaServer server;
  if (load.over_share && !server.running()) GTEST_SKIP() << server.why_not();
  TempDirectory host_shared, reports;
  const fs::path shared = load.over_share ? server.share() / kMessages : host_shared.path;
  fs::create_directories(shared);
  std::ofstream(shared / "BOB.MSG", std::ios::binary) << '\x1A';
  std::optional<platform::ShareDrive> share;
  if (load.over_share) share = server.drive(kMessages, kStationTimeoutMs);
  const auto started = std::chrono::steady_clock::now();

  std::vector<pid_t> senders;
  for (int i = 0; i < load.stations; ++i) {
    const pid_t pid = fork_station("sender " + std::to_string(i), [&, i] {
      std::ofstream out(reports.path / ("sender" + std::to_string(i)));
      ReliabilityStation st(shared, sender(i, share));
      st.start_qx();
      return send_notes(st, i, load.sends, [](int) { return "BOB"; }, out);
    });
    ASSERT_GE(pid, 0);
    senders.push_back(pid);
  }
  Eraser bob(shared / "BOB.MSG", shared, share);
  std::set<pid_t> running(senders.begin(), senders.end());
  int codes_bad = 0;
  while (!running.empty()) {
    bob.erase();
    ASSERT_FALSE(bob.st.machine().stopped()) << bob.st.machine().fault_report();
    ASSERT_TRUE(bob.st.at_prompt()) << "BOB's pop-up did not end\n" << bob.st.harness().screen();
    for (auto it = running.begin(); it != running.end();) {
      int status = 0;
      if (::waitpid(*it, &status, WNOHANG) == *it) {
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++codes_bad;
        it = running.erase(it);
      } else {
        ++it;
      }
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(codes_bad, 0) << "senders that did not end well";

  const SenderReports sent = read_reports(reports.path, load.stations);
  const std::string file = read_bytes(shared / "BOB.MSG");
  expect_one_end_mark("BOB.MSG", file);
  std::multiset<std::string> seen;
  for (const auto& t : records_in("BOB.MSG", file.substr(0, file.size() - 1))) seen.insert(t);
  for (std::size_t i = 0; i < bob.cut.erased.size(); ++i) {
    const std::string& e = bob.cut.erased[i];
    const std::string what = "BOB.MSG before erase " + std::to_string(i + 1);
    expect_one_end_mark(what, e);
    for (const auto& t : records_in(what, e.substr(0, e.size() - 1))) seen.insert(t);
  }
  int found = 0;
  const auto& to_bob = sent.sent.count("BOB") ? sent.sent.at("BOB") : std::vector<std::string>{};
  for (const auto& tag : to_bob) {
    EXPECT_EQ(seen.count(tag), 1u) << "record " << tag;
    if (seen.count(tag) == 1) ++found;
  }
  if (load.all_sent) EXPECT_EQ(sent.failed, 0) << "a send failed under a lock that works";
  EXPECT_EQ(static_cast<int>(to_bob.size()) + sent.failed, load.stations * load.sends);
  EXPECT_EQ(seen.size(), to_bob.size()) << "records in the file that no sender reported";
  std::printf("%d stations over %s: %zu records reported sent, %d found once and whole, %d failure notices, "
              "%zu erases; %.1f s, %.1f records/s\n",
              load.stations, load.over_share ? "an SMB drive" : "a host directory", to_bob.size(), found, sent.failed,
              bob.cut.erased.size(), seconds, static_cast<double>(to_bob.size()) / seconds);
  std::fflush(stdout);  // before the next run's children are forked with a copy of the buffer
}

class ShareLoad : public ::testing::TestWithParam<Load> {};

TEST_P(ShareLoad, EveryRecordReportedSentIsInTheFileOnceAndWhole) { run_load(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Stations, ShareLoad,
                         ::testing::Values(Load{"Two", 2, 12, true}, Load{"Eight", 8, 5, true},
                                           // a refused lock waits real time, however fast the ticks go
                                           Load{"SixtyFour", 64, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The figure for the README: sixteen stations over the share beside the same over a host
// directory. Minutes on a small machine, so only when asked for.
TEST(ShareThroughput, SixteenStationsOverTheShareBesideAHostDirectory) {
  if (std::getenv("QUILLBOX_SMB_THROUGHPUT") == nullptr) GTEST_SKIP() << "set QUILLBOX_SMB_THROUGHPUT=1 to measure";
  run_load(Load{"SixteenShare", 16, 10, true, false});
  run_load(Load{"SixteenHost", 16, 10, false, false});
}

// ---------------------------------------------------------------- the server killed mid-send

// The share's message directory with BOB.MSG holding only its end mark; its host path.
fs::path with_empty_bob(const SambaServer& server) {
  const fs::path shared = server.share() / kMessages;
  fs::create_directories(shared);
  std::ofstream(shared / "BOB.MSG", std::ios::binary) << '\x1A';
  return shared;
}

// QX resident and the form filled in for BOB, waiting for F10; false when no form came up.
bool form_filled_in_for_bob(ReliabilityStation& st) {
  st.start_qx();
  st.pop_up();
  if (!st.form_shown()) return false;
  st.type("W0101\n\n\nn\n\n\n\n\n\nBOB\n");
  return true;
}

class ServerKilled : public ::testing::TestWithParam<int> {};

TEST_P(ServerKilled, BobsFileIsAsItWasOrHasTheWholeRecord) {
  SambaServer server;
  if (!server.running()) GTEST_SKIP() << server.why_not();
  const fs::path shared = with_empty_bob(server);
  const std::string before(1, '\x1A');
  ReliabilityStation st(shared, sender(1, server.drive(kMessages, 1000)));
  ASSERT_TRUE(form_filled_in_for_bob(st));
  int s_accesses = 0;
  st.observe([&](char drive, bool) {
    if (drive == 'S' && ++s_accesses == GetParam()) server.stop();
  });
  st.press("f10");
  bool notice = false;
  ASSERT_TRUE(tick_until(st, [&] { return st.at_prompt() || (notice = st.shows(kNotSent)); }))
      << "the send never ended\n" << st.harness().screen();
  ASSERT_FALSE(st.machine().stopped()) << st.machine().fault_report();
  EXPECT_FALSE(st.saw_dos_question()) << st.harness().screen();
  ASSERT_GE(s_accesses, GetParam()) << "the send made fewer accesses to S: than this case kills at";
  const std::string after = read_bytes(shared / "BOB.MSG");
  // A server lost at the close, after the record went in whole, is reported as not sent: the
  // sender may send it again, but nothing is lost or cut.
  if (after != before) {
    const auto tags = records_in("BOB.MSG", after.substr(0, after.size() - 1));
    EXPECT_EQ(tags, std::vector<std::string>{"W0101"});
    expect_one_end_mark("BOB.MSG", after);
  } else {
    EXPECT_TRUE(notice) << "reported sent, but BOB.MSG is as it was";
  }
}

INSTANTIATE_TEST_SUITE_P(AtAccess, ServerKilled, ::testing::Values(1, 2, 3, 4));

TEST(ReadOnlyShare, ASendIsReportedNotSentAndTheFileKeepsItsBytes) {
  SambaServer server("  read only = yes\n");
  if (!server.running()) GTEST_SKIP() << server.why_not();
  const fs::path shared = with_empty_bob(server);
  const std::string before(1, '\x1A');
  ReliabilityStation st(shared, sender(1, server.drive(kMessages, 1000)));
  ASSERT_TRUE(form_filled_in_for_bob(st));
  st.press("f10");
  bool notice = false;
  ASSERT_TRUE(tick_until(st, [&] { return st.at_prompt() || (notice = st.shows(kNotSent)); }))
      << st.harness().screen();
  EXPECT_TRUE(notice);
  EXPECT_FALSE(st.saw_dos_question());
  EXPECT_EQ(read_bytes(shared / "BOB.MSG"), before);
}

// A share drive that cannot work is said before anything boots, as a missing shared directory
// is, and `send` and the station end with status 2: not an empty drive and "not sent" later.
// With a share that answers, `send` (on the station's C: or a private one) delivers and sees it.
TEST(ShareStartCheck, SendAndTheStationSayWhatFailedAndEndWithTwo) {
  SambaServer server;
  if (!server.running()) GTEST_SKIP() << server.why_not();
  struct Case {
    std::string url;
    const char* said;
  };
  const Case cases[] = {
      {"smb://127.0.0.1:" + std::to_string(SambaServer::unused_port()) + "/q", "does not answer"},
      {server.url("no-such-directory"), "no share or directory"},
  };
  const fs::path drive_c = server.outside() / "c";
  fs::create_directories(drive_c);
  std::ofstream(drive_c / "QX.CFG", std::ios::binary) << "C:\\\r\nS:\\\r\n1\r\n0\r\nALICE\r\nALT\r\nQ\r\nN\r\n\x1A";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::ostringstream out, errors;
    EXPECT_EQ(station::run_send_command({"--to", "BOB", "--drive", "C=" + drive_c.string(), "--drive", "S=" + c.url},
                                        out, errors),
              station::kSendBad);
    EXPECT_NE(errors.str().find("drive S: "), std::string::npos) << errors.str();
    EXPECT_NE(errors.str().find(c.said), std::string::npos) << errors.str();
    // The SMB client library's own allocations outlive the process on purpose (as suppressed for
    // this program above); the station binary is asked for its status and words only.
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 " + std::string(QUILLBOX_BINARY) + " station --drive C=" + drive_c.string() +
                                " --drive S=" + c.url + " </dev/null 2>&1";
    FILE* station = ::popen(command.c_str(), "r");
    ASSERT_NE(station, nullptr);
    std::string said;
    char block[256];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, station)) > 0;) said.append(block, n);
    const int status = ::pclose(station);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
  // The same words with a share that answers: the note goes, and send sees it appended.
  std::ostringstream out, errors;
  EXPECT_EQ(station::run_send_command({"--to", "BOB", "--from", "Carol", "--drive", "C=" + drive_c.string(), "--drive",
                                       "S=" + server.url()},
                                      out, errors),
            station::kSent)
      << errors.str();
  EXPECT_NE(read_bytes(server.share() / "BOB.MSG").find("From: Carol"), std::string::npos);
  std::ostringstream private_out, private_errors;
  EXPECT_EQ(station::run_send_command({"--to", "BOB", "--from", "Dora", "--shared", server.url()}, private_out,
                                      private_errors),
            station::kSent)
      << private_errors.str();
  EXPECT_NE(read_bytes(server.share() / "BOB.MSG").find("From: Dora"), std::string::npos);
}

// An SMB-drive station whose message directory a station on a mount of it has used (its sign is
// there) is warned; one on a share only SMB-drive stations use is not.
TEST(ShareMixedAccess, AShareStationFindsTheSignOfMountStations) {
  SambaServer server;
  if (!server.running()) GTEST_SKIP() << server.why_not();
  const fs::path drive_c = server.outside() / "c";
  fs::create_directories(drive_c);
  fs::create_directories(server.share() / "msgs");
  std::ofstream(drive_c / "QX.CFG", std::ios::binary) << "C:\\\r\nS:\\MSGS\\\r\n1\r\n0\r\nBOB\r\nALT\r\nQ\r\nN\r\n\x1A";
  platform::MachineSettings settings;
  settings.drives['C'] = drive_c;
  settings.share_drives['S'] = server.drive();
  EXPECT_EQ(station::mixed_access_warning(settings), "");
  std::ofstream(server.share() / "msgs" / station::kMountStationSign);
  EXPECT_NE(station::mixed_access_warning(settings).find("SMB drives and over a mount"), std::string::npos);
}

// ---------------------------------------------------------------- the server stalled mid-run

// Eight stations send to BOB while the server stops answering for ten seconds, twice the
// drive's call limit: calls give up on their side while the server still holds what it was sent.
// Afterwards BOB's file ends in its one end mark and holds every note reported sent, so F1 and
// `quillbox messages` (which stop at the first mark) see them all.
TEST(ServerStalled, EveryNoteReportedSentIsReadableAndTheFileHasOneEndMark) {
  constexpr int kStations = 8, kSends = 40;
  constexpr std::size_t kRecordsBeforeStall = 40;  // the senders are well under way
  constexpr auto kStall = std::chrono::seconds(10);
  constexpr auto kLookInterval = std::chrono::milliseconds(20);
  constexpr int kMostLooks = 3000;  // a minute: a bound for a loaded machine
  SambaServer server;
  if (!server.running()) GTEST_SKIP() << server.why_not();
  const fs::path shared = with_empty_bob(server);
  TempDirectory reports;
  const auto share = server.drive(kMessages, kStationTimeoutMs);
  std::vector<pid_t> senders;
  for (int i = 0; i < kStations; ++i) {
    senders.push_back(fork_station("sender " + std::to_string(i), [&, i] {
      std::ofstream out(reports.path / ("sender" + std::to_string(i)));
      ReliabilityStation st(shared, sender(i, share));
      st.start_qx();
      return send_notes(st, i, kSends, [](int) { return "BOB"; }, out);
    }));
    ASSERT_GE(senders.back(), 0);
  }
  const auto records_now = [&] {
    const std::string bytes = read_bytes(shared / "BOB.MSG");
    return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\xBC'));  // a record's bottom corner
  };
  bool going = false;
  for (int look = 0; look < kMostLooks && !(going = records_now() >= kRecordsBeforeStall); ++look)
    std::this_thread::sleep_for(kLookInterval);
  ASSERT_TRUE(going) << "the senders never got going";
  server.freeze(true);
  std::this_thread::sleep_for(kStall);
  server.freeze(false);
  for (const pid_t pid : senders) EXPECT_EQ(wait_for(pid), 0) << "sender " << pid;

  const SenderReports sent = read_reports(reports.path, kStations);
  const std::string file = read_bytes(shared / "BOB.MSG");
  expect_one_end_mark("BOB.MSG", file);
  const auto records = records_in("BOB.MSG", file.substr(0, file.size() - 1));
  const std::multiset<std::string> seen(records.begin(), records.end());
  const auto& to_bob = sent.sent.count("BOB") ? sent.sent.at("BOB") : std::vector<std::string>{};
  int found = 0;
  for (const auto& tag : to_bob) {
    EXPECT_EQ(seen.count(tag), 1u) << "note " << tag;
    found += seen.count(tag) == 1;
  }
  std::printf("server stalled %llds: %zu notes reported sent, %d found once and readable, %d not sent, %zu records\n",
              static_cast<long long>(kStall.count()), to_bob.size(), found, sent.failed, records.size());
}

// ---------------------------------------------------------------- the notice on a share

TEST(ShareNotice, ANoteOnTheShareIsSeenByPollingTheDriveAndGoesWhenReadThroughDos) {
  SambaServer server;
  if (!server.running()) GTEST_SKIP() << server.why_not();
  const fs::path shared = server.share() / kMessages;
  fs::create_directories(shared);
  for (const char* name : {"BOB.MSG", "EVRYBODY.MSG"}) std::ofstream(shared / name, std::ios::binary) << '\x1A';
  const auto share = server.drive(kMessages);
  ReliabilityStation bob(shared, Eraser::bob(share));
  bob.start_qx();
  // BOB's watch polls through a connection of its own, never through a host path.
  const auto watching = std::make_shared<platform::dos::SmbDrive>(share);
  station::MessageWatch watch(station::NoticeFiles{station::WatchedFile(watching, {"BOB.MSG"}),
                                                   station::WatchedFile(watching, {"EVRYBODY.MSG"}), "BOB",
                                                   "S:\\EVRYBODY.MSG"},
                              bob.pc().dos(), false);
  auto when = station::FileWatch::Clock::now();
  const auto poll = [&] {  // each look a poll interval after the last
    when += station::kMessagePollInterval;
    return watch.check(when);
  };
  EXPECT_EQ(poll(), "");

  ReliabilityStation alice(shared, sender(1, share));
  alice.start_qx();
  std::ostringstream report;
  ASSERT_EQ(send_notes(alice, 1, 1, [](int) { return "BOB"; }, report), 0);
  ASSERT_EQ(report.str().rfind("sent", 0), 0u) << report.str();
  // The alert, not only a new title: the bell and the desktop notification with the news.
  const std::string alert = poll();
  EXPECT_EQ(alert.substr(0, 1), "\a") << ::testing::PrintToString(alert);
  EXPECT_NE(alert.find("\x1b]9;1 new message for BOB"), std::string::npos) << ::testing::PrintToString(alert);
  EXPECT_NE(watch.status().find("1 new message for BOB"), std::string::npos) << watch.status();

  bob.pop_up();
  bob.press("f1");  // reads BOB.MSG through the PC's own connection
  for (int i = 0; i < 10 && !bob.at_prompt(); ++i) {
    bob.press("esc");
    bob.ticks(1);
  }
  poll();
  EXPECT_EQ(watch.status(), "") << "the notice stayed after BOB read his messages";

  // A server out of reach tells nothing about the files: back again, nothing is news.
  server.stop();
  poll();
  server.start();
  ASSERT_TRUE(server.running()) << server.why_not();
  poll();
  EXPECT_EQ(watch.status(), "") << "the server's absence came back as new messages";
}

}  // namespace
}  // namespace quillbox::testing
