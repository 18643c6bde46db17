// Host files the station opens itself: only a regular file is taken (a character device too
// where asked), and nothing else is ever waited on, so a FIFO named as the printer's paper, a
// configuration or a script cannot hold the station in open() or read().
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "scratch_directory.h"
#include "platform/host/host_file.h"
#include "platform/devices/printer.h"

namespace quillbox::platform {
namespace {

struct HostPaths {
  test::ScratchDirectory dir{"qx-host-file"};
  std::filesystem::path regular = dir.path / "plain", fifo = dir.path / "fifo", missing = dir.path / "missing";
  HostPaths() {
    std::ofstream(regular) << "text\n";
    if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("no FIFO");
  }
};

TEST(HostFile, OnlyARegularFileIsOpenedAndNothingElseIsWaitedOn) {
  HostPaths p;
  // A FIFO with a writer holding it open: an open for reading would not block, a read would.
  const int writer_side = ::open(p.fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer_side, 0);
  struct Case {
    std::filesystem::path file;
    int flags;
    AlsoTaken also;
    const char* refusal;  // empty: opened
  };
  const Case cases[] = {
      {p.regular, O_RDONLY, AlsoTaken::Nothing, ""},
      {p.regular, O_WRONLY | O_APPEND, AlsoTaken::Nothing, ""},
      {p.fifo, O_RDONLY, AlsoTaken::Nothing, "a FIFO, not a regular file"},
      {p.fifo, O_WRONLY, AlsoTaken::CharacterDevice, "a FIFO, not a regular file"},
      {p.dir.path, O_RDONLY, AlsoTaken::Nothing, "a directory, not a regular file"},
      {p.dir.path, O_WRONLY, AlsoTaken::Nothing, "Is a directory"},
      {"/dev/null", O_RDONLY, AlsoTaken::Nothing, "a character device, not a regular file"},
      {"/dev/null", O_WRONLY, AlsoTaken::CharacterDevice, ""},
      {p.missing, O_RDONLY, AlsoTaken::Nothing, "No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string refusal;
    const int fd = open_host_regular_file(c.file, c.flags, refusal, 0666, c.also);
    EXPECT_EQ(fd >= 0, std::string(c.refusal).empty()) << c.file << " " << c.flags;
    EXPECT_EQ(refusal, c.refusal) << c.file << " " << c.flags;
    if (fd < 0) continue;
    if (c.also == AlsoTaken::Nothing) {
      EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "a regular file is used as a blocking one";
    }
    ::close(fd);
  }
  std::string refusal;
  EXPECT_EQ(read_host_regular_file(p.regular, refusal), "text\n");
  EXPECT_FALSE(read_host_regular_file(p.fifo, refusal));
  EXPECT_EQ(refusal, "a FIFO, not a regular file");
  ::close(writer_side);
}

// The printer's paper named as a FIFO nobody reads: the printer is off line and says why,
// instead of the machine waiting in open() before anything is drawn.
TEST(HostFile, APrinterOnAFifoIsOffLineAndSaysWhy) {
  HostPaths p;
  for (const auto& paper : {p.fifo, p.dir.path}) {
    Printer printer(paper);
    EXPECT_EQ(printer.state(), PrinterState::Offline) << paper;
    EXPECT_NE(printer.trouble().find("Printer: cannot open " + paper.string() + ": "), std::string::npos)
        << printer.trouble();
  }
}

}  // namespace
}  // namespace quillbox::platform
