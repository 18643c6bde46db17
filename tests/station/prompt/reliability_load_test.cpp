// Load: sixteen stations, each in a host process of its own, send to BOB and to everybody while
// BOB, in this process, keeps reading, erasing and printing his messages. Every send must go
// without a failure notice, and every record must be in its file whole or have been erased
// whole (BOB's file is read just before each erase cuts it, under the same lock the appenders
// take), none twice, and each file ends in exactly one end-of-file mark.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "station/prompt/forked_senders.h"
#include "support/append_copy.h"

namespace quillbox::testing {
namespace {

constexpr int kStations = 16;
constexpr int kSendsPerStation = 25;  // to BOB and to everybody in turn
constexpr int kPrintTicks = 8;        // then a key stops the printout

// One sender's whole life, in a child process: a line "sent TO TAG" or "failed TO TAG" per send.
int run_sender(const fs::path& shared, int number, const fs::path& report) {
  std::ofstream out(report);
  ReliabilitySetup setup;
  setup.user = "S" + std::to_string(number);
  ReliabilityStation st(shared, setup);
  st.start_qx();
  return send_notes(st, number, kSendsPerStation, [](int j) { return j % 2 == 0 ? "BOB" : "Everybody"; }, out);
}

// BOB at his station: read, erase and print in turn until every sender has ended. Each erase
// keeps the file as it stood when the erase began to cut it.
struct Recipient {
  explicit Recipient(const fs::path& shared) : st(shared, bob()), cut(st, shared / "BOB.MSG") {
    st.start_qx();
  }
  static ReliabilitySetup bob() {
    ReliabilitySetup s;
    s.user = "BOB";
    return s;
  }

  void step(int round) {
    st.pop_up();
    switch (round % 3) {
      case 0:
        st.press("f1");
        for (int i = 0; i < 4 && !st.at_prompt(); ++i) st.press("pgdn");
        ++reads;
        break;
      case 1:
        cut.begin();
        st.press("f5");
        tick_until(st, [&] { return cut.seen() && !st.shows("F5=Erase Mine"); });
        cut.end();
        ++erases;
        break;
      case 2:
        st.press("f6");
        for (int i = 0; i < kPrintTicks && st.shows("Printing...  "); ++i) st.ticks(1);
        ++prints;
        break;
    }
    for (int i = 0; i < 10 && !st.at_prompt(); ++i) {
      st.press("esc");
      st.ticks(1);
    }
  }

  ReliabilityStation st;
  CutWatch cut;
  int reads = 0, erases = 0, prints = 0;
};

TEST(LoadAcrossProcesses, EveryRecordReportedSentIsInItsFileWholeOrWasErasedWhole) {
  TempDirectory shared, reports;
  for (const char* name : {"BOB.MSG", "EVRYBODY.MSG"}) std::ofstream(shared.path / name, std::ios::binary) << '\x1A';
  const auto started = std::chrono::steady_clock::now();

  std::vector<pid_t> senders;
  for (int i = 0; i < kStations; ++i) {
    const pid_t pid = fork_station("sender " + std::to_string(i), [&shared, &reports, i] {
      return run_sender(shared.path, i, reports.path / ("sender" + std::to_string(i)));
    });
    ASSERT_GE(pid, 0);
    senders.push_back(pid);
  }

  Recipient bob(shared.path);
  std::set<pid_t> running(senders.begin(), senders.end());
  std::map<pid_t, int> codes;
  for (int round = 0; !running.empty(); ++round) {
    bob.step(round);
    ASSERT_FALSE(bob.st.machine().stopped()) << bob.st.machine().fault_report();
    ASSERT_TRUE(bob.st.at_prompt()) << "BOB's pop-up did not end\n" << bob.st.harness().screen();
    for (auto it = running.begin(); it != running.end();) {
      int status = 0;
      if (::waitpid(*it, &status, WNOHANG) == *it) {
        codes[*it] = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
        it = running.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& [pid, code] : codes) EXPECT_EQ(code, 0) << "sender process " << pid;

  const SenderReports sent = read_reports(reports.path, kStations);
  const std::string bob_file = read_bytes(shared.path / "BOB.MSG"), all_file = read_bytes(shared.path / "EVRYBODY.MSG");
  expect_one_end_mark("BOB.MSG", bob_file);
  expect_one_end_mark("EVRYBODY.MSG", all_file);

  std::multiset<std::string> bob_seen, all_seen;
  for (const auto& t : records_in("BOB.MSG", bob_file.substr(0, bob_file.size() - 1))) bob_seen.insert(t);
  const std::size_t bob_kept = bob_seen.size();
  for (std::size_t i = 0; i < bob.cut.erased.size(); ++i) {
    const std::string& e = bob.cut.erased[i];
    expect_one_end_mark("BOB.MSG before erase " + std::to_string(i + 1), e);
    for (const auto& t : records_in("BOB.MSG before erase " + std::to_string(i + 1), e.substr(0, e.size() - 1)))
      bob_seen.insert(t);
  }
  for (const auto& t : records_in("EVRYBODY.MSG", all_file.substr(0, all_file.size() - 1))) all_seen.insert(t);

  int checked = 0, found = 0;
  auto expect_once = [&](const std::multiset<std::string>& seen, const std::string& to) {
    if (!sent.sent.count(to)) return;
    for (const auto& tag : sent.sent.at(to)) {
      EXPECT_EQ(seen.count(tag), 1u) << "record " << tag << " to " << to;
      ++checked;
      if (seen.count(tag) == 1) ++found;
    }
  };
  expect_once(bob_seen, "BOB");
  expect_once(all_seen, "Everybody");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%d stations in their own processes: %d records reported sent, %d of them found once and whole; "
              "%d failure notices; BOB read %d, erased %d (%zu records erased whole) and printed %d times; %.1f s\n",
              kStations, checked, found, sent.failed, bob.reads, bob.erases, bob_seen.size() - bob_kept, bob.prints, seconds);
  // Under a lock that works every send goes: a failure notice or a send that reported nothing is
  // a fault, however the records that did go came out.
  EXPECT_EQ(sent.failed, 0);
  EXPECT_EQ(checked, kStations * kSendsPerStation);
}

// The send's wait for the append lock lasts its clock ticks in real time here too: another
// station's host process that holds the lock for a moment (stalled by the scheduler or the disk)
// is waited for, as on a PC, however fast the test runs its ticks.
TEST(LoadAcrossProcesses, ASendWaitsOutALockHeldForASecondOfRealTime) {
  TempDirectory shared;
  std::ofstream(shared.path / "BOB.MSG", std::ios::binary) << '\x1A';
  const int holder = ::open((shared.path / "BOB.MSG").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  struct flock held {};
  held.l_type = F_WRLCK;
  held.l_whence = SEEK_SET;
  held.l_start = support::kAppendLockOffset;
  held.l_len = support::kAppendLockLength;
  ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &held), 0);
  std::thread release([holder] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ::close(holder);
  });

  std::ostringstream report;
  ReliabilityStation st(shared.path, [] {
    ReliabilitySetup s;
    s.user = "S0";
    return s;
  }());
  st.start_qx();
  EXPECT_EQ(send_notes(st, 0, 1, [](int) { return "BOB"; }, report), 0);
  release.join();
  EXPECT_EQ(report.str(), "sent BOB " + tag_of(0, 0) + "\n");
  const std::string file = read_bytes(shared.path / "BOB.MSG");
  expect_one_end_mark("BOB.MSG", file);
  EXPECT_EQ(records_in("BOB.MSG", file.substr(0, file.size() - 1)), std::vector<std::string>{tag_of(0, 0)});
}

}  // namespace
}  // namespace quillbox::testing
