// Host entries that are not regular files (FIFOs, sockets, device nodes) in a drive: every DOS
// call that names one is "access denied" ("file exists" for create-new), none blocks, none gives
// or takes a byte, and a directory search does not list them.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "platform/dos_test_support.h"
#include "platform/dos/drives/beneath.h"

namespace quillbox::platform::dos::testing {
namespace {

constexpr std::uint16_t kAccessDenied = 5, kFileExists = 80;

struct Answer {
  std::string call;
  Regs r;
  std::uint16_t expected;
};

Regs named_call(Machine& m, const ProcessStart& s, const std::string& name, Regs r) {
  return call21(m, with_name(m, scratch(s, 0x400), name, r));
}

// Every DOS call that takes a file name, made on `name`.
std::vector<Answer> calls_on(Machine& m, const ProcessStart& s, const std::string& name) {
  std::vector<Answer> got;
  for (std::uint8_t mode : {0, 1, 2}) got.push_back({"open, mode " + std::to_string(mode), open_file(m, s, name, mode), kAccessDenied});
  got.push_back({"create", create_file(m, s, name), kAccessDenied});
  got.push_back({"create new", named_call(m, s, name, fn(0x5B)), kFileExists});
  got.push_back({"delete", named_call(m, s, name, fn(0x41)), kAccessDenied});
  got.push_back({"get attributes", named_call(m, s, name, fn(0x43, 0)), kAccessDenied});
  got.push_back({"set attributes", named_call(m, s, name, fn(0x43, 1)), kAccessDenied});
  Regs rename = fn(0x56);
  const FarPtr to = scratch(s, 0x500);
  m.memory().write_asciiz(to.segment, to.offset, "MOVED.TXT");
  rename.es = to.segment;
  rename.di = to.offset;
  got.push_back({"rename", named_call(m, s, name, rename), kAccessDenied});
  return got;
}

std::vector<std::string> listed(Machine& m, const ProcessStart& s) {
  const FarPtr dta = scratch(s, 0x200);
  Regs set = fn(0x1A);
  set.ds = dta.segment;
  set.dx = dta.offset;
  call21(m, set);
  std::vector<std::string> names;
  Regs r = named_call(m, s, "*.*", fn(0x4E));
  for (; !r.cf(); r = call21(m, fn(0x4F)))
    names.push_back(m.memory().read_asciiz(dta.segment, static_cast<std::uint16_t>(dta.offset + 0x1E)));
  return names;
}

class SpecialFiles : public DosTest {
 protected:
  // The entry `name` (made by the test) beside a regular file: refused by every call, still
  // there as it was, and not listed.
  void expect_never_a_file(const std::string& name) {
    const auto path = drive_c() / name;
    const auto type_before = std::filesystem::symlink_status(path).type();
    write_host_file(drive_c() / "REG.TXT", "regular");
    std::vector<Answer> answers;
    std::vector<std::string> names;
    boot([&](Machine& m, const ProcessStart& s) {
      answers = calls_on(m, s, name);
      names = listed(m, s);
      for (;;) m.halt();
    });
    EXPECT_EQ(fault_, "");
    for (const Answer& a : answers) {
      EXPECT_TRUE(a.r.cf()) << a.call;
      EXPECT_EQ(a.r.ax, a.expected) << a.call;
    }
    EXPECT_EQ(names, std::vector<std::string>{"REG.TXT"});
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), type_before);
    EXPECT_FALSE(std::filesystem::exists(drive_c() / "MOVED.TXT"));
  }
};

TEST_F(SpecialFiles, AFifoNeverBlocksNorTakesAByte) {
  const auto fifo = drive_c() / "PIPE.MSG";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0) << std::strerror(errno);
  // The test holds the reading end: a writer would not wait, and what it wrote would be here.
  const HostFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(reader.valid());
  expect_never_a_file("PIPE.MSG");
  char byte = 0;
  EXPECT_LE(::read(reader.get(), &byte, 1), 0) << "nothing was written into the FIFO";
}

// A FIFO the user may only read: a read-only open would wait for a writer that never comes.
// Run in a child process (as an unprivileged user where the test runs as root, since root may
// write anything) and given a few seconds.
TEST_F(SpecialFiles, AFifoTheUserMayOnlyReadNeverBlocksAReadOnlyOpen) {
  constexpr uid_t kNobody = 65534;
  constexpr int kWaitSteps = 500;  // of 10 ms
  const auto fifo = drive_c() / "READ.MSG";
  // The unprivileged user must reach drive C: through the test's own directory.
  std::filesystem::permissions(drive_c().parent_path(), std::filesystem::perms::owner_all |
                                                            std::filesystem::perms::group_exec |
                                                            std::filesystem::perms::others_exec);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0444), 0) << std::strerror(errno);
  ASSERT_EQ(::chmod(fifo.c_str(), 0444), 0);  // whatever the umask
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && ::setuid(kNobody) != 0) ::_exit(3);
    Regs r;
    boot([&](Machine& m, const ProcessStart& s) {
      r = open_file(m, s, "READ.MSG", 0);
      for (;;) m.halt();
    });
    ::_exit(fault_.empty() && r.cf() && r.ax == kAccessDenied ? 0 : 1);
  }
  int status = 0;
  bool ended = false;
  for (int i = 0; i < kWaitSteps && !ended; ++i) {
    ended = ::waitpid(child, &status, WNOHANG) == child;
    if (!ended) ::usleep(10000);
  }
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the read-only open of a FIFO blocked";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the open was not refused with 5; 3: no unprivileged user to run as";
}

TEST_F(SpecialFiles, ASocketIsNeitherOpenedNorDeleted) {
  const auto path = drive_c() / "SOCK.MSG";
  const HostFd listener(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.native().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  expect_never_a_file("SOCK.MSG");
}

TEST_F(SpecialFiles, ADeviceNodeIsNeverOpened) {
  const auto node = drive_c() / "ZERO.MSG";  // endless zeros to read, a sink to write
  if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) != 0)
    GTEST_SKIP() << "mknod is not permitted here (" << std::strerror(errno) << "): no device node to try";
  expect_never_a_file("ZERO.MSG");
}

}  // namespace
}  // namespace quillbox::platform::dos::testing
