// A headless run's private C: (quillbox-c-XXXXXX in the temporary directory) never outlives the
// run: an ending signal stops the run, which removes it before the signal ends the process, and
// one a SIGKILL left is removed by the next run, while a running one's folder is left alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "scratch_directory.h"

namespace quillbox::station {
namespace {

namespace fs = std::filesystem;

constexpr auto kAppearLimit = std::chrono::seconds(60);  // a bound for a loaded machine, not a figure

std::vector<fs::path> private_folders(const fs::path& tmp) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(tmp))
    if (e.path().filename().string().rfind("quillbox-c-", 0) == 0) out.push_back(e.path());
  return out;
}

// `quillbox script FILE` with TMPDIR = `tmp`, output dropped.
pid_t start_script(const fs::path& script, const fs::path& tmp) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("TMPDIR", tmp.c_str(), 1);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execl(QUILLBOX_BINARY, QUILLBOX_BINARY, "script", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Waits (bounded) until `tmp` holds `count` private folders.
bool folders_appear(const fs::path& tmp, std::size_t count) {
  const auto end = std::chrono::steady_clock::now() + kAppearLimit;
  while (private_folders(tmp).size() < count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int wait_status(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

struct Scripts {
  test::ScratchDirectory dir{"qx-private-c"};
  fs::path tmp = dir.path / "tmp", endless = dir.path / "endless.script", short_one = dir.path / "short.script";
  Scripts() {
    fs::create_directory(tmp);
    std::ofstream(endless) << "wait NEVER ON THE SCREEN 1000000\n";
    std::ofstream(short_one) << "ticks 1\n";
  }
};

TEST(PrivateDriveC, AnEndingSignalRemovesItBeforeItEndsTheProcess) {
  Scripts s;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(signal);
    const pid_t run = start_script(s.endless, s.tmp);
    ASSERT_TRUE(folders_appear(s.tmp, 1));
    ::kill(run, signal);
    const int status = wait_status(run);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_TRUE(private_folders(s.tmp).empty());
  }
}

TEST(PrivateDriveC, OneASigkillLeftIsRemovedByTheNextRunAndARunningOnesIsNot) {
  Scripts s;
  const pid_t running = start_script(s.endless, s.tmp);
  ASSERT_TRUE(folders_appear(s.tmp, 1));
  const fs::path running_folder = private_folders(s.tmp).front();
  const pid_t killed = start_script(s.endless, s.tmp);
  ASSERT_TRUE(folders_appear(s.tmp, 2));
  ::kill(killed, SIGKILL);
  wait_status(killed);
  ASSERT_EQ(private_folders(s.tmp).size(), 2u) << "a SIGKILL leaves its folder";

  const int status = wait_status(start_script(s.short_one, s.tmp));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(private_folders(s.tmp), std::vector<fs::path>{running_folder})
      << "the killed run's folder is gone, the running one's stays";
  ::kill(running, SIGTERM);
  wait_status(running);
  EXPECT_TRUE(private_folders(s.tmp).empty());
}

}  // namespace
}  // namespace quillbox::station
