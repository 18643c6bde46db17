// The host side's reads of message files (the new-message watch and "quillbox messages") stay
// inside the drive as the PC's DOS does: a share user who plants a link to a file outside,
// swaps the message directory for a link outside, or makes the message file a FIFO gets nothing
// from outside shown or counted, and nothing (nor "quillbox send") waits on the FIFO; a note
// inside still shows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/assembly/pc.h"
#include "scratch_directory.h"
#include "station/watch/message_watch.h"
#include "station/commands/messages_command.h"
#include "station/commands/send_command.h"

namespace quillbox::station {
namespace {

namespace fs = std::filesystem;

// A record as stations frame it: an empty line, the top border, a line, the bottom border.
std::string record(const std::string& text) {
  return "\r\n\xC9\xCD\xCD\xBB\r\n\xBA" + text + "\xBA\r\n\xC8\xCD\xCD\xBC\r\n";
}
const std::string kSecret = record("secret from outside");
const std::string kNote = record("a note inside");

// Adds a record before the end mark, as a station appends.
void add_record(const fs::path& file, const std::string& bytes) {
  std::ifstream in(file, std::ios::binary);
  const std::string old(std::istreambuf_iterator<char>(in), {});
  std::ofstream(file, std::ios::binary) << old.substr(0, old.find('\x1A')) << bytes << '\x1A';
}

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// C: names S:\MSGS\ and BOB; S: is shared/, beside outside/. shared/.swap (no DOS name) is a
// link to outside/, ready to be exchanged with MSGS.
struct Tree {
  Tree() {
    fs::create_directories(c());
    fs::create_directories(shared() / "MSGS");
    fs::create_directories(outside());
    std::ofstream(c() / "QX.CFG", std::ios::binary) << "C:\\\r\nS:\\MSGS\\\r\n1\r\n0\r\nBOB\r\nALT\r\nQ\r\nN\r\n\x1A";
    for (const char* name : {"BOB.MSG", "EVRYBODY.MSG"}) std::ofstream(bob().parent_path() / name, std::ios::binary) << "\x1A";
    for (const char* name : {"BOB.MSG", "SECRET.MSG"}) std::ofstream(outside() / name, std::ios::binary) << kSecret;
    fs::create_directory_symlink("../outside", shared() / ".swap");
  }
  fs::path c() const { return base.path / "c"; }
  fs::path shared() const { return base.path / "shared"; }
  fs::path outside() const { return base.path / "outside"; }
  fs::path bob() const { return shared() / "MSGS" / "BOB.MSG"; }
  std::map<char, fs::path> drives() const { return {{'C', c()}, {'S', shared()}}; }
  void swap_message_directory() const {
    ASSERT_EQ(::renameat2(AT_FDCWD, (shared() / "MSGS").c_str(), AT_FDCWD, (shared() / ".swap").c_str(), RENAME_EXCHANGE), 0);
  }
  test::ScratchDirectory base{"qx-host-reads"};
};

// Hands kSecret to every reader that opens the FIFO, and counts them.
class FifoFeeder {
 public:
  explicit FifoFeeder(fs::path fifo)
      : thread_([this, fifo](const std::stop_token& stop) {
          while (!stop.stop_requested()) {
            // ENXIO while nobody reads; the pause lets a reader see the end of what it was given.
            if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) {
              ++readers_;
              (void)!::write(fd, kSecret.data(), kSecret.size());
              ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  int readers() const { return readers_; }

 private:
  std::atomic<int> readers_ = 0;
  std::jthread thread_;
};

std::vector<std::string> messages_words(const Tree& tree) {
  return {"--drive", "C=" + tree.c().string(), "--drive", "S=" + tree.shared().string()};
}

std::string messages_output(const Tree& tree) {
  std::ostringstream out, errors;
  run_messages_command(messages_words(tree), out, errors);
  return out.str();
}

// "quillbox messages --follow" in a child process, its output in `output`; running once its
// file watch is set up (an inotify descriptor among its files).
class Follower {
 public:
  Follower(const Tree& tree, fs::path output) : pid_(::fork()) {
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test that was stopped
      ::unsetenv(kForcePollingVariable);    // inotify, whose descriptor tells it is running
      std::ofstream out(output, std::ios::binary);
      std::ostringstream errors;
      std::vector<std::string> words = messages_words(tree);
      words.push_back("--follow");
      ::_exit(run_messages_command(words, out, errors));
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!watching() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~Follower() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;

 private:
  bool watching() const {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec)) {
      if (fs::read_symlink(fd.path(), ec) == "anon_inode:inotify") return true;
    }
    return false;
  }
  pid_t pid_;
};

// A case's share and what looks at it: the station's watch, on a PC of its own, and a follower.
struct Watched {
  explicit Watched(const std::function<void(const Tree&)>& before_watch) {
    before_watch(tree);
    if (fs::is_fifo(fs::symlink_status(tree.bob()))) feeder.emplace(tree.bob());
    const Result<MessageLocation> where = read_message_location(tree.drives());
    const auto own = where.ok() ? where->watched("BOB") : std::nullopt;
    const auto broadcast = where.ok() ? where->watched("EVRYBODY") : std::nullopt;
    if (own && broadcast) watch.emplace(NoticeFiles{*own, *broadcast, "BOB", "S:\\MSGS\\EVRYBODY.MSG"}, pc.dos(), false);
    follower.emplace(tree, followed());
  }
  fs::path followed() const { return tree.base.path / "followed.txt"; }

  Tree tree;
  std::optional<FifoFeeder> feeder;
  platform::Pc pc{platform::MachineSettings{}, {}};
  std::optional<MessageWatch> watch;
  std::optional<Follower> follower;
};

TEST(HostSideReads, NeverShowOrCountAFileOutsideTheDriveNorWaitOnAFifo) {
  struct Case {
    const char* what;
    std::function<void(const Tree&)> before_watch, after_watch;
    bool shows_note;
  };
  const auto nothing = [](const Tree&) {};
  const Case cases[] = {
      {"a note inside", nothing, [](const Tree& t) { add_record(t.bob(), kNote); }, true},
      {"the file replaced by a link to a file outside", nothing,
       [](const Tree& t) {
         const fs::path link = t.bob().parent_path() / "LINK";
         fs::create_symlink("../../outside/SECRET.MSG", link);
         fs::rename(link, t.bob());
       },
       false},
      {"the message directory swapped for a link outside", nothing, [](const Tree& t) { t.swap_message_directory(); },
       false},
      {"a FIFO as the message file",
       [](const Tree& t) {
         fs::remove(t.bob());
         ASSERT_EQ(::mkfifo(t.bob().c_str(), 0666), 0);
       },
       nothing, false},
  };
  // All at once, so that one wait past the poll interval serves every case.
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<Watched>> watched;
  for (const Case& c : cases) watched.push_back(std::make_unique<Watched>(c.before_watch));
  for (std::size_t i = 0; i < std::size(cases); ++i) cases[i].after_watch(watched[i]->tree);
  const auto polled = std::chrono::steady_clock::now() + kMessagePollInterval + std::chrono::milliseconds(500);
  std::this_thread::sleep_until(polled);

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Watched& w = *watched[i];
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(w.watch) << "no message files to watch";
    w.watch->check(FileWatch::Clock::now() + 2 * kMessagePollInterval);
    const std::string printed = messages_output(w.tree), followed = bytes_of(w.followed());
    EXPECT_EQ(w.watch->status().find("1 new message for BOB") != std::string::npos, c.shows_note) << w.watch->status();
    EXPECT_EQ(printed.find("a note inside") != std::string::npos, c.shows_note) << printed;
    EXPECT_EQ(followed.find("a note inside") != std::string::npos, c.shows_note) << followed;
    EXPECT_EQ(printed.find("secret"), std::string::npos) << printed;
    EXPECT_EQ(followed.find("secret"), std::string::npos) << followed;
    if (w.feeder) {
      // "quillbox send" counts the records before and after: it too must not wait on the FIFO.
      std::vector<std::string> words = messages_words(w.tree);
      words.insert(words.end(), {"--to", "BOB", "--from", "Joe"});
      std::ostringstream out, errors;
      EXPECT_EQ(run_send_command(words, out, errors), kNotSent) << out.str() << errors.str();
      EXPECT_EQ(w.feeder->readers(), 0) << "the FIFO was opened";
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "something waited";
}

}  // namespace
}  // namespace quillbox::station
