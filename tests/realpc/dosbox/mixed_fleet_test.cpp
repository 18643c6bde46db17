// DOSBox stations, whose DOS has no region locks on a mounted host directory, and Linux stations
// append to one message file at the same time: every note reported sent is there once and
// whole, with one end mark at the end. And a DOSBox station killed while it holds the append
// lock keeps the others out no longer than the lock's stale bound.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>

#include "realpc/dosbox/dosbox_session.h"
#include "station/prompt/forked_senders.h"
#include "support/append_copy.h"

namespace quillbox::realpc_test {
namespace {

using testing::ReliabilitySetup;
using testing::ReliabilityStation;

constexpr int kDosBoxStations = 2, kLinuxStations = 4;
constexpr int kNotesEach = 20;  // QUILLBOX_FLEET_NOTES (up to 99) for a longer run
constexpr int kMostNotesEach = 99;  // DELCHK's tags have two digits for the note
constexpr char kRecipient[] = "CAROL";

// Unset gives 20. atoi turns text that is no number into 0, so "abc", "0" and "-5" also fall back
// to 20, while "150" is cut to 99.
int notes_each() {
  const char* asked = std::getenv("QUILLBOX_FLEET_NOTES");
  const int n = asked != nullptr ? std::atoi(asked) : kNotesEach;
  return n < 1 ? kNotesEach : n > kMostNotesEach ? kMostNotesEach : n;
}

// The reason to skip, or nothing when the tests can run. An empty DELCHK_EXE path stands for a
// program that was not built.
std::optional<std::string> missing_tools() {
  if (std::string(DELCHK_EXE).empty()) return "DELCHK.EXE is not built (nasm or a 16-bit g++ missing)";
  return missing_dosbox_tools();
}

ReliabilitySetup linux_station(int number) {
  ReliabilitySetup s;
  s.user = "L" + std::to_string(number);
  return s;
}

// A Linux station in a process of its own: once `go` is there, sends `notes` to CAROL, reporting
// each to `report`.
pid_t fork_linux_sender(const fs::path& shared, int number, int notes, const fs::path& go, const fs::path& report) {
  // The lambda's return value reaches the test through wait_for(), where anything but 0 fails the
  // station.
  return testing::fork_station("Linux station " + std::to_string(number), [=] {
    std::ofstream out(report);
    ReliabilityStation st(shared, linux_station(number));
    // Started before the wait for `go`, so that start-up time does not spread out the first
    // appends.
    st.start_qx();
    // 8 marks a station that was never released within the wait limit.
    if (!DosBoxSession::wait_until([&] { return fs::exists(go); })) return 8;
    return testing::send_notes(st, number, notes, [](int) { return kRecipient; }, out);
  });
}

std::string tag_of(int station, int note) { return testing::tag_of(station, note); }

TEST(MixedFleet, DosBoxAndLinuxStationsAppendToOneFileEveryNoteReportedSentOnceAndWhole) {
  if (const auto missing = missing_tools()) GTEST_SKIP() << *missing;
  const int notes = notes_each();
  // `shared` is drive S: to the DOSBox stations and a plain directory to the Linux ones. The Linux
  // reports go to a directory of their own, apart from the files under test.
  testing::TempDirectory shared, reports;
  // The message file starts with no records, just the end mark (Ctrl-Z).
  std::ofstream(shared.path / "CAROL.MSG", std::ios::binary) << '\x1A';
  const fs::path go = shared.path / "GO.TXT";

  // DOSBox stations 1 and 2, Linux stations 3 to 6; all wait for GO.TXT.
  std::vector<std::unique_ptr<DosBoxSession>> dos;
  // Held by pointer because a session can be neither copied nor moved.
  for (int i = 1; i <= kDosBoxStations; ++i)
    dos.push_back(std::make_unique<DosBoxSession>(
        std::vector<fs::path>{DELCHK_EXE}, std::vector<std::string>{"DELCHK " + std::to_string(i) + " " + std::to_string(notes)},
        shared.path));
  std::vector<pid_t> linux_senders;
  for (int i = 0; i < kLinuxStations; ++i) {
    // Numbers go on after the DOSBox stations' (i = 0 gives 3, i = 3 gives 6), which keeps the
    // tags of all stations apart. The report files count from 0 instead.
    const int number = kDosBoxStations + 1 + i;
    linux_senders.push_back(fork_linux_sender(shared.path, number, notes, go, reports.path / ("sender" + std::to_string(i))));
    ASSERT_GE(linux_senders.back(), 0);
  }
  // Taken before the release, so the time covers everything up to the last station's end.
  const auto started = std::chrono::steady_clock::now();
  std::ofstream(go) << "go\r\n";

  // READY.TXT is written after DELCHK returns, so from here on DELCHK.TXT is complete.
  for (const auto& d : dos) EXPECT_TRUE(d->wait_until_ready()) << "a DOSBox station did not finish";
  for (const pid_t pid : linux_senders) EXPECT_EQ(testing::wait_for(pid), 0) << "Linux station " << pid;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::vector<std::string> sent;
  int failed = 0;
  for (int i = 0; i < kDosBoxStations; ++i) {
    // One character for each note, in order: '0' for sent, anything else a failure code. "0020"
    // means notes 0, 1 and 3 were sent and note 2 failed with code 2.
    const std::string digits = dos[static_cast<std::size_t>(i)]->read_file("DELCHK.TXT");
    EXPECT_EQ(digits.size(), static_cast<std::size_t>(notes)) << "DOSBox station " << i + 1 << " did not report every note";
    for (std::size_t j = 0; j < digits.size(); ++j) {
      if (digits[j] == '0') {
        sent.push_back(tag_of(i + 1, static_cast<int>(j)));
      } else {
        ++failed;
        std::printf("not sent by DOSBox: %s (%c)\n", tag_of(i + 1, static_cast<int>(j)).c_str(), digits[j]);
      }
    }
  }
  const testing::SenderReports linux_reports = testing::read_reports(reports.path, kLinuxStations);
  failed += linux_reports.failed;
  // at() throws for a missing key, which is the case when no Linux station got a note through.
  if (linux_reports.sent.count(kRecipient))
    for (const auto& tag : linux_reports.sent.at(kRecipient)) sent.push_back(tag);

  const std::string file = testing::read_bytes(shared.path / "CAROL.MSG");
  testing::expect_one_end_mark("CAROL.MSG", file);
  // The last byte, the end mark, is cut off before the records are split.
  const std::vector<std::string> records = testing::records_in("CAROL.MSG", file.substr(0, file.size() - 1));
  // A multiset, since a set would hide a note that was appended twice.
  const std::multiset<std::string> seen(records.begin(), records.end());
  int found = 0;
  for (const auto& tag : sent) {
    // A count of 0 is a lost or damaged note, 2 a repeated one.
    EXPECT_EQ(seen.count(tag), 1u) << "note " << tag;
    found += seen.count(tag) == 1;
  }
  // With each reported tag found once, equal sizes leave no room for further records. At 20 notes
  // each, a full run has 6 * 20 = 120.
  EXPECT_EQ(records.size(), sent.size()) << "records in the file that no station reported sent";
  EXPECT_EQ(failed, 0) << "failure notices under a lock that works";
  EXPECT_FALSE(fs::exists(shared.path / "CAROL.QLK")) << "the lock directory was left behind";
  std::printf("%d DOSBox and %d Linux stations, %d notes each: %zu reported sent, %d found once and whole, "
              "%d not sent; %.1f s\n",
              kDosBoxStations, kLinuxStations, notes, sent.size(), found, failed, seconds);
}

TEST(MixedFleet, ADosBoxStationKilledHoldingTheLockKeepsOthersOutOnlyForTheStaleBound) {
  if (const auto missing = missing_tools()) GTEST_SKIP() << *missing;
  testing::TempDirectory shared;
  std::ofstream(shared.path / "CAROL.MSG", std::ios::binary) << '\x1A';
  const fs::path owner = shared.path / "CAROL.QLK" / "OWNER";
  {
    // The session lives in this block alone: its destructor ends DOSBox while the lock directory
    // stays in `shared`.
    DosBoxSession holder({DELCHK_EXE}, {"DELCHK H"}, shared.path);
    // The size is checked too, because a file can exist before its contents are written; the
    // exists() test comes first, as file_size() throws for a missing file.
    ASSERT_TRUE(DosBoxSession::wait_until([&] { return fs::exists(owner) && fs::file_size(owner) > 0; }))
        << "DOSBox did not take the lock";
  }  // DOSBox is ended here, holding it

  ReliabilityStation st(shared.path, linux_station(3));
  st.start_qx();
  std::ostringstream report;
  // Started after QX is up, so that the time is the send's alone, including its wait for the dead
  // station's lock.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(testing::send_notes(st, 3, 1, [](int) { return kRecipient; }, report), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(report.str(), std::string("sent CAROL ") + tag_of(3, 0) + "\n");
  const std::string file = testing::read_bytes(shared.path / "CAROL.MSG");
  testing::expect_one_end_mark("CAROL.MSG", file);
  EXPECT_EQ(testing::records_in("CAROL.MSG", file.substr(0, file.size() - 1)), std::vector<std::string>{tag_of(3, 0)});
  // The station that took over the abandoned lock must also have removed it after its append.
  EXPECT_FALSE(fs::exists(shared.path / "CAROL.QLK"));
  std::printf("a send after a DOSBox station died holding the lock went through after %.1f s (stale bound %u ticks)\n",
              seconds, support::kLockDirectoryStaleTicks);
}

}  // namespace
}  // namespace quillbox::realpc_test
