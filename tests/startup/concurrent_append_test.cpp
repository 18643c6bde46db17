// Stations on separate host processes appending to one message file at once, and an erase
// racing the appends: every record lands whole, no two on the same place.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <set>

#include "startup/message_station.h"

extern char** environ;

namespace quillbox::testing {
namespace {

// "shared directory|worker number|count": a worker sends `count` records to BOB; worker number
// -1 is BOB himself, erasing his messages `count` times.
constexpr const char* kWorkerVariable = "QX_APPEND_WORKER";
constexpr int kEraser = -1;
constexpr std::size_t kPlainRecordBytes = 452;

void send_note(MessageStation& st, const std::string& from) {
  st.pop_up();
  st.type(from + "\n\n\nn\n\n\n\n\n\nBOB\n");
  st.press("f10");
}

// Sends and lets the station's clock run roughly with real time until the pop-up is over, so
// that the bounded wait for another station's append lock is a wait the other can finish in. A
// send that gave up anyway is made again, as its user would; gives how many were given up.
int send_until_delivered(MessageStation& st, const std::string& from) {
  for (int refused = 0;; ++refused) {
    send_note(st, from);
    for (;;) {
      if (st.harness().screen() == st.prompt_screen()) return refused;
      if (st.text(23, 38, 19) == "MESSAGE NOT SENT!  ") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      st.ticks(1);
    }
    st.type("q");
  }
}

std::string from_value(int worker, int n) { return "W" + std::to_string(worker) + " n" + std::to_string(n); }

// Runs only inside a worker process the test below starts.
TEST(AppendWorker, SendsItsRecords) {
  const char* job = std::getenv(kWorkerVariable);
  if (job == nullptr) GTEST_SKIP() << "runs only as a worker of ConcurrentAppend";
  const std::string text = job;
  const auto bar1 = text.find('|'), bar2 = text.rfind('|');
  const fs::path shared = text.substr(0, bar1);
  const int worker = std::stoi(text.substr(bar1 + 1, bar2 - bar1 - 1));
  const int records = std::stoi(text.substr(bar2 + 1));
  StationSetup setup;
  setup.user = worker == kEraser ? "BOB" : "W" + std::to_string(worker);
  MessageStation st(shared, setup);
  if (worker == kEraser) {
    for (int n = 0; n < records; ++n) {
      st.pop_up();
      st.press("f5");
      st.press("esc");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return;
  }
  int given_up = 0;
  for (int n = 0; n < records; ++n) given_up += send_until_delivered(st, from_value(worker, n));
  std::printf("worker %d: %d sends gave up waiting for the lock and were made again\n", worker, given_up);
}

pid_t start_worker(const fs::path& shared, int worker, int records) {
  const std::string job = std::string(kWorkerVariable) + "=" + shared.string() + "|" + std::to_string(worker) + "|" +
                          std::to_string(records);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  env_strings.push_back(job);
  std::vector<char*> env;
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=AppendWorker.SendsItsRecords";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -1;
  return pid;
}

bool wait_for(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ConcurrentAppend, EightProcessesAppendingLeaveEveryRecordWhole) {
  constexpr int kWorkers = 8, kRecords = 200;
  TempDirectory shared;
  std::vector<pid_t> workers;
  for (int w = 0; w < kWorkers; ++w) workers.push_back(start_worker(shared.path, w, kRecords));
  for (pid_t pid : workers) {
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(wait_for(pid));
  }
  const std::string bytes = read_bytes(shared.path / "BOB.MSG");
  ASSERT_EQ(bytes.size(), kWorkers * kRecords * kPlainRecordBytes + 1);
  EXPECT_EQ(bytes.back(), '\x1A');
  EXPECT_EQ(bytes.find('\x1A'), bytes.size() - 1);
  std::set<std::string> senders;
  for (std::size_t at = 0; at + 1 < bytes.size(); at += kPlainRecordBytes) {
    const std::string rec = bytes.substr(at, kPlainRecordBytes);
    ASSERT_EQ(rec.substr(0, 3), "\r\n\xC9") << "record at " << at;
    ASSERT_EQ(rec.substr(kPlainRecordBytes - 3), "\xBC\r\n") << "record at " << at;
    const auto lines = file_lines(rec);
    ASSERT_EQ(lines.size(), 10u);
    std::string from = lines[4].substr(11);
    from = from.substr(0, from.find(' ', from.find(' ') + 1));
    senders.insert(from);
  }
  EXPECT_EQ(senders.size(), static_cast<std::size_t>(kWorkers * kRecords));
}

// Records at `at` onwards, each whole; gives their senders, or fails the test.
void expect_whole_records(const std::string& bytes, std::size_t at, std::set<std::string>& senders) {
  ASSERT_EQ((bytes.size() - 1 - at) % kPlainRecordBytes, 0u) << "a part of a record";
  for (; at + 1 < bytes.size(); at += kPlainRecordBytes) {
    const std::string rec = bytes.substr(at, kPlainRecordBytes);
    ASSERT_EQ(rec.substr(0, 3), "\r\n\xC9") << "record at " << at;
    ASSERT_EQ(rec.substr(kPlainRecordBytes - 3), "\xBC\r\n") << "record at " << at;
    ASSERT_EQ(file_lines(rec).size(), 10u) << "record at " << at;
    senders.insert(file_lines(rec)[4]);
  }
}

// Erases among the appends: the file keeps the erase line and whole records behind it. The window
// in which an unlocked erase could cut a record being appended is only a few DOS calls wide, so
// this run seldom lands in it; it guards the erase's own layout among appends more than the lock.
TEST(ConcurrentAppend, ErasesAmongAppendsLeaveTheEraseLineAndWholeRecords) {
  constexpr int kWorkers = 4, kRecords = 40, kErases = 30;
  TempDirectory shared;
  std::vector<pid_t> workers;
  for (int w = 0; w < kWorkers; ++w) workers.push_back(start_worker(shared.path, w, kRecords));
  workers.push_back(start_worker(shared.path, kEraser, kErases));
  for (pid_t pid : workers) {
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(wait_for(pid));
  }
  const std::string bytes = read_bytes(shared.path / "BOB.MSG");
  const std::string erase_line = std::string(80, ' ') + "\r\n";
  ASSERT_EQ(bytes.substr(0, erase_line.size()), erase_line);
  EXPECT_EQ(bytes.find('\x1A'), bytes.size() - 1);
  std::set<std::string> senders;
  expect_whole_records(bytes, erase_line.size(), senders);
  std::printf("%zu of %d records were appended after the last erase\n", senders.size(), kWorkers * kRecords);
}

}  // namespace
}  // namespace quillbox::testing
