// The watch on the message files: where inotify sees the directory nothing is polled, so a
// waiting station wakes only for what happened; where it is turned off, the files are polled.
#include <gtest/gtest.h>

#include <poll.h>

#include <filesystem>
#include <fstream>

#include "platform/dos/drives/host_drive.h"
#include "station/watch/file_watch.h"

namespace quillbox::station {
namespace {

namespace fs = std::filesystem;

class FileWatchTest : public ::testing::Test {
 protected:
  FileWatchTest() {
    fs::remove_all(root_);
    fs::create_directories(root_);
    std::ofstream(root_ / "ALICE.MSG", std::ios::binary) << "one record";
    drive_ = std::make_shared<platform::dos::HostDrive>(*platform::dos::HostDrive::open(root_));
  }
  ~FileWatchTest() override { fs::remove_all(root_); }
  std::vector<WatchedFile> files() const {
    return {WatchedFile(drive_, {"ALICE.MSG"}, root_ / "ALICE.MSG"),
            WatchedFile(drive_, {"EVRYBODY.MSG"}, root_ / "EVRYBODY.MSG")};
  }
  // Waits (bounded) until the watch's descriptor says something happened.
  static bool heard(const FileWatch& watch) {
    pollfd p{watch.fd(), POLLIN, 0};
    return ::poll(&p, 1, 10000) == 1;
  }

  const fs::path root_ = fs::temp_directory_path() / ("quillbox-file-watch-" + std::to_string(::getpid()));
  std::shared_ptr<const platform::dos::Volume> drive_;
};

TEST_F(FileWatchTest, ALocalDirectoryIsNeverPolledAndItsChangesAreHeard) {
  FileWatch watch(files(), false);
  ASSERT_GE(watch.fd(), 0);
  EXPECT_LT(watch.until_next_poll(FileWatch::Clock::now()).count(), 0) << "a poll is due where inotify sees all";
  std::ofstream(root_ / "ALICE.MSG", std::ios::binary | std::ios::app) << ", two records";
  ASSERT_TRUE(heard(watch));
  EXPECT_EQ(watch.changed(FileWatch::Clock::now()), std::vector<std::size_t>{0});
  std::ofstream(root_ / "EVRYBODY.MSG", std::ios::binary) << "to all";  // an absent file comes
  ASSERT_TRUE(heard(watch));
  EXPECT_EQ(watch.changed(FileWatch::Clock::now()), std::vector<std::size_t>{1});
}

TEST_F(FileWatchTest, WithInotifyTurnedOffTheFilesArePolledAtTheInterval) {
  FileWatch watch(files(), true);
  EXPECT_EQ(watch.fd(), -1);
  const auto now = FileWatch::Clock::now();
  EXPECT_GE(watch.until_next_poll(now).count(), 0);
  std::ofstream(root_ / "ALICE.MSG", std::ios::binary | std::ios::app) << ", two records";
  EXPECT_EQ(watch.changed(now + 2 * kMessagePollInterval), std::vector<std::size_t>{0});
}

}  // namespace
}  // namespace quillbox::station
