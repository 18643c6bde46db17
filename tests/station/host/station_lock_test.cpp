// One PC per C:: a station's hold on its drive C:, and stations started in host processes of
// their own on one C: at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "station/prompt/forked_senders.h"
#include "station/host/station_lock.h"

namespace quillbox::testing {
namespace {

using station::take_station_lock;

// Eight stations with 25 notes each make 8 * 25 = 200 records in BOB.MSG when none is lost or
// doubled.
constexpr int kStationsOnOneC = 8;
constexpr int kNotesEach = 25;

std::string running_in(pid_t pid) { return "in use by the station of process " + std::to_string(pid); }

TEST(StationLock, ASecondHoldOnOneCIsRefusedNamingTheFirstAndTheWayOutUntilTheFirstEnds) {
  TempDirectory c, other;
  {
    // The hold lasts as long as the returned object: `first` goes at the end of this block, which
    // frees C: for the last check. Both tries come from one process, so the lock must refuse its
    // own process a second hold too.
    const auto first = take_station_lock(c.path, station::kStationWayOut);
    ASSERT_TRUE(first.ok()) << first.error();
    const auto second = take_station_lock(c.path, station::kStationWayOut);
    EXPECT_FALSE(second.ok());
    for (const std::string& part : {running_in(::getpid()), c.path.string(), std::string("--home DIR"),
                                    std::string("--drive C=DIR")})
      EXPECT_NE(second.error().find(part), std::string::npos) << part << " in: " << second.error();
    EXPECT_EQ(second.error().find('\n'), std::string::npos) << "one line";
    EXPECT_TRUE(take_station_lock(other.path, station::kStationWayOut).ok()) << "another C: is free";
  }
  EXPECT_TRUE(take_station_lock(c.path, station::kStationWayOut).ok()) << "the first station has ended";
}

TEST(StationLock, ALinkOrAFifoAsTheLockFileIsRefusedNotFollowed) {
  TempDirectory c, outside;
  // The link's target does not exist, so creating the lock file through the link would leave a
  // file in `outside`, which the check that it is still empty would catch.
  fs::create_symlink(outside.path / "elsewhere", c.path / station::kStationLockFile);
  const auto linked = take_station_lock(c.path, station::kStationWayOut);
  EXPECT_FALSE(linked.ok());
  EXPECT_NE(linked.error().find("cannot lock drive C:"), std::string::npos) << linked.error();
  EXPECT_TRUE(fs::is_empty(outside.path));
  fs::remove(c.path / station::kStationLockFile);
  ASSERT_EQ(::mkfifo((c.path / station::kStationLockFile).c_str(), 0600), 0);
  const auto fifo = take_station_lock(c.path, station::kStationWayOut);
  EXPECT_FALSE(fifo.ok());
  EXPECT_NE(fifo.error().find("not a regular file"), std::string::npos) << fifo.error();
}

// Station `number` in its own process: it starts on `one_c`, says whether it runs there, and
// waits on `go` until every station has tried. A refused one starts on a C: of its own, as the
// refusal says; then each sends its notes to BOB.
int start_and_send(const fs::path& shared, const fs::path& one_c, const fs::path& reports, int number, int ready, int go) {
  // Stays in scope to the end of the function, so the winner holds C: through the wait on `go` and
  // all its sends.
  const auto held = take_station_lock(one_c, station::kStationWayOut);
  // The temporary stream is closed at the end of this statement, so the outcome is in the file
  // before the byte on `ready` announces it.
  std::ofstream(reports / ("start" + std::to_string(number))) << (held.ok() ? "ran" : "refused " + held.error()) << "\n";
  char byte = 'x';
  if (::write(ready, &byte, 1) != 1) return 8;
  if (::read(go, &byte, 1) != 0) return 9;  // the parent closes it once all have tried
  ReliabilitySetup setup;
  setup.user = "S" + std::to_string(number);
  if (held.ok()) setup.drive_c = one_c;
  ReliabilityStation st(shared, setup);
  st.start_qx();
  std::ofstream report(reports / ("sender" + std::to_string(number)));
  return send_notes(st, number, kNotesEach, [](int) { return "BOB"; }, report);
}

TEST(OnePcPerC, OfEightStationsStartedOnOneCOneRunsTheRestAreRefusedAndNoRecordIsLost) {
  TempDirectory shared, one_c, reports;
  std::ofstream(shared.path / "BOB.MSG", std::ios::binary) << '\x1A';
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> stations;
  for (int i = 0; i < kStationsOnOneC; ++i) {
    // Each child shuts its copies of the pipe ends it does not use. End of file on `go` comes only
    // when every write end is closed, so a child that kept go[1] would wait on itself for ever.
    const pid_t pid = fork_station("station " + std::to_string(i), [&, i] {
      ::close(ready[0]);
      ::close(go[1]);
      return start_and_send(shared.path, one_c.path, reports.path, i, ready[1], go[0]);
    });
    ASSERT_GE(pid, 0);
    stations.push_back(pid);
  }
  ::close(ready[1]);
  ::close(go[0]);
  char byte;
  // One byte comes from each station after its try. The parent closes go[1] only after this loop,
  // so the winner cannot finish and free C: while others have yet to try.
  for (int tried = 0; tried < kStationsOnOneC && ::read(ready[0], &byte, 1) == 1; ++tried) {}
  ::close(ready[0]);
  ::close(go[1]);
  for (const pid_t pid : stations) EXPECT_EQ(wait_for(pid), 0) << "station process " << pid;

  std::vector<pid_t> ran;
  std::vector<std::string> refusals;
  for (int i = 0; i < kStationsOnOneC; ++i) {
    std::string outcome;
    std::getline(std::ifstream(reports.path / ("start" + std::to_string(i))), outcome);
    if (outcome == "ran") ran.push_back(stations[static_cast<std::size_t>(i)]);
    else refusals.push_back(outcome);
  }
  EXPECT_EQ(ran.size(), 1u) << "stations that ran on the one C:";
  // A failed EXPECT does not stop the test, so ran[0] may not exist here; with no winner the loop
  // gets an empty list and never reaches it.
  for (const auto& refusal : ran.empty() ? std::vector<std::string>{} : refusals) {
    EXPECT_EQ(refusal.rfind("refused ", 0), 0u) << refusal;
    EXPECT_NE(refusal.find(running_in(ran[0])), std::string::npos) << refusal;
  }

  const SenderReports sent = read_reports(reports.path, kStationsOnOneC);
  const std::string bob = read_bytes(shared.path / "BOB.MSG");
  expect_one_end_mark("BOB.MSG", bob);
  // A multiset keeps duplicates: a record written twice counts 2 and fails the check for exactly
  // 1, as a lost one does with 0.
  std::multiset<std::string> seen;
  for (const auto& tag : records_in("BOB.MSG", bob.substr(0, bob.size() - 1))) seen.insert(tag);
  EXPECT_EQ(sent.failed, 0) << "notes shown as not sent";
  // An ASSERT, because the at("BOB") calls below would throw if no sender had reported a note.
  ASSERT_EQ(sent.sent.count("BOB"), 1u);
  EXPECT_EQ(sent.sent.at("BOB").size(), static_cast<std::size_t>(kStationsOnOneC * kNotesEach)) << "notes reported sent";
  std::size_t found = 0;
  for (const auto& tag : sent.sent.at("BOB")) {
    EXPECT_EQ(seen.count(tag), 1u) << "record " << tag;
    if (seen.count(tag) == 1) ++found;
  }
  // With each reported tag found once above, equal sizes also rule out records that no station
  // reported.
  EXPECT_EQ(seen.size(), sent.sent.at("BOB").size()) << "records in BOB.MSG";
  std::printf("%d stations started on one C:: %zu ran, %zu refused naming it; %zu records reported sent to BOB, "
              "%zu of them found once and whole; %d failure notices\n",
              kStationsOnOneC, ran.size(), refusals.size(), sent.sent.at("BOB").size(), found, sent.failed);
}

}  // namespace
}  // namespace quillbox::testing
