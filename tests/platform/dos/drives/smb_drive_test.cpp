// Drives on a directory of an SMB share, against a private Samba server: the DOS file functions
// there, the server-held region lock across two connections, links on the server side, and a
// server that goes away or stops answering.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/dos_test_support.h"
#include "platform/dos/drives/smb_drive.h"
#include "platform/dos/drives/samba_server.h"

// The SMB client library keeps a few bytes of its own state (allocated by talloc) to the end.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtalloc.so\n"; }

namespace quillbox::platform::dos::testing {
namespace {

using quillbox::testing::SambaServer;

constexpr FarPtr kOwnHandler{0x9000, 0x0100};

Regs at_name(Machine& m, const ProcessStart& s, const std::string& name, Regs r) {
  return call21(m, with_name(m, scratch(s, 0x400), name, r));
}
Regs seek(Machine& m, std::uint16_t handle, std::uint8_t how, std::uint32_t offset) {
  Regs r = fn(0x42, how);
  r.bx = handle;
  r.cx = static_cast<std::uint16_t>(offset >> 16);
  r.dx = static_cast<std::uint16_t>(offset);
  return call21(m, r);
}

class ShareDriveTest : public DosTest {
 protected:
  void SetUp() override {
    if (!server_.running()) GTEST_SKIP() << server_.why_not();
    std::filesystem::create_directories(data());
    settings_.share_drives['S'] = server_.drive("data");
  }
  std::filesystem::path data() const { return server_.share() / "data"; }

  SambaServer server_;
};

// On a share as on a host directory: the file missing is error 2, a directory on the way missing
// or a file is 3.
TEST_F(ShareDriveTest, AnOpenThatFindsNothingSaysWhereTheWayEnded) {
  write_host_file(data() / "file.txt", "a file");
  const std::pair<const char*, std::uint16_t> cases[] = {
      {"S:\\NONE.TXT", 2}, {"S:\\NODIR\\A.TXT", 3}, {"S:\\FILE.TXT\\A.TXT", 3}};
  std::vector<std::uint16_t> errors;
  boot([&](Machine& m, const ProcessStart& s) {
    for (const auto& [name, error] : cases) {
      const Regs r = open_file(m, s, name, 0);
      errors.push_back(r.cf() ? r.ax : 0);
    }
    for (;;) m.halt();
  });
  ASSERT_EQ(fault_, "");
  ASSERT_EQ(errors.size(), std::size(cases));
  for (std::size_t i = 0; i < errors.size(); ++i) EXPECT_EQ(errors[i], cases[i].second) << cases[i].first;
}

TEST_F(ShareDriveTest, TheDosFileFunctionsWorkOnAShareDirectory) {
  write_host_file(data() / "Mixed.Txt", "hello");
  std::filesystem::create_directories(data() / "sub");
  std::string read_back, found_name;
  Regs new_again, renamed, deleted, found, found_next, space, stamp, escaped;
  std::uint32_t end_after_write = 0;
  const DosStamp given{static_cast<std::uint16_t>((10 << 11) | (30 << 5)), static_cast<std::uint16_t>((11 << 9) | (3 << 5) | 7)};
  boot([&](Machine& m, const ProcessStart& s) {
    const Regs mixed = open_file(m, s, "S:\\mixed.txt", 0);
    read_back = read_text(m, s, mixed.ax, 20);
    close_handle(m, mixed.ax);

    const Regs made = create_file(m, s, "S:\\NEW.TXT");
    write_text(m, s, made.ax, "abcdef");
    const Regs end = seek(m, made.ax, 2, 0);
    end_after_write = end.ax | (static_cast<std::uint32_t>(end.dx) << 16);
    seek(m, made.ax, 0, 2);
    write_text(m, s, made.ax, "");  // cuts the file at the position
    Regs set = fn(0x57, 1);
    set.bx = made.ax;
    set.cx = given.time;
    set.dx = given.date;
    stamp = call21(m, set);
    close_handle(m, made.ax);

    new_again = at_name(m, s, "S:\\NEW.TXT", fn(0x5B));
    Regs move = fn(0x56);
    m.memory().write_asciiz(scratch(s, 0x600).segment, scratch(s, 0x600).offset, "S:\\SUB\\MOVED.TXT");
    move.es = scratch(s, 0x600).segment;
    move.di = scratch(s, 0x600).offset;
    renamed = at_name(m, s, "S:\\NEW.TXT", move);
    deleted = at_name(m, s, "S:\\MIXED.TXT", fn(0x41));

    Regs dta = fn(0x1A);
    dta.ds = scratch(s, 0xA00).segment;
    dta.dx = scratch(s, 0xA00).offset;
    call21(m, dta);
    Regs first = fn(0x4E);
    first.cx = 0;
    found = at_name(m, s, "S:\\SUB\\*.TXT", first);
    found_name = m.memory().read_asciiz(scratch(s, 0xA00).segment, scratch(s, 0xA00 + 0x1E).offset, 13);
    found_next = call21(m, fn(0x4F));
    Regs free = fn(0x36);
    free.set_dl(19);  // S:
    space = call21(m, free);
    escaped = create_file(m, s, "S:\\..\\..\\UP.TXT");
    close_handle(m, escaped.ax);
    for (;;) m.halt();
  });
  ASSERT_EQ(fault_, "");
  EXPECT_EQ(read_back, "hello");
  EXPECT_EQ(end_after_write, 6u);
  EXPECT_FALSE(stamp.cf());
  EXPECT_TRUE(new_again.cf());
  EXPECT_EQ(new_again.ax, 80);  // file exists: nothing emptied
  EXPECT_FALSE(renamed.cf());
  EXPECT_FALSE(deleted.cf());
  EXPECT_FALSE(found.cf());
  EXPECT_EQ(found_name, "MOVED.TXT");
  EXPECT_TRUE(found_next.cf());
  EXPECT_NE(space.ax, 0xFFFF);
  EXPECT_GT(space.bx, 0);
  EXPECT_FALSE(escaped.cf());

  EXPECT_EQ(host_file(data() / "sub" / "MOVED.TXT"), "ab");
  struct stat st {};
  ASSERT_EQ(::stat((data() / "sub" / "MOVED.TXT").c_str(), &st), 0);
  EXPECT_EQ(dos_stamp(st.st_mtime).date, given.date);
  EXPECT_FALSE(std::filesystem::exists(data() / "Mixed.Txt"));
  EXPECT_TRUE(std::filesystem::exists(data() / "UP.TXT"));  // ".." stops at the drive's root
  EXPECT_FALSE(std::filesystem::exists(server_.share() / "UP.TXT"));
}

TEST_F(ShareDriveTest, ARegionLockExcludesEveryOtherConnectionUntilReleasedOrItsHolderIsGone) {
  write_host_file(data() / "BOB.MSG", std::string(64, 'x'));
  const SmbDrive a(server_.drive("data"));
  const SmbDrive b(server_.drive("data"));
  const auto found = a.find({"BOB.MSG"}, true);
  ASSERT_TRUE(found.ok());
  const HostEntry& entry = found.value();
  auto opened_held = a.open_file(entry.place, O_RDWR);
  auto opened_other = b.open_file(entry.place, O_RDWR);
  ASSERT_TRUE(opened_held.ok() && opened_other.ok());
  OpenedFile* held = opened_held.value().get();
  OpenedFile* other = opened_other.value().get();

  ASSERT_TRUE(held->lock(0x7FFF0000, 1, true).ok());
  EXPECT_FALSE(other->lock(0x7FFF0000, 1, true).ok());
  EXPECT_FALSE(other->lock(0, 10, true).ok());  // any region: coarser than DOS, never looser
  ASSERT_EQ(b.list(HostPlace{HostFd(), "", {}}).size(), 1u)
      << "the lock entry shows in a DOS listing";
  EXPECT_TRUE(held->unlock(0x7FFF0000, 1).ok());
  EXPECT_TRUE(other->lock(0x7FFF0000, 1, true).ok());
  EXPECT_FALSE(held->lock(0x7FFF0000, 1, true).ok());

  // A holder that dies without an unlock (a station killed): the server lets go with its connection.
  EXPECT_TRUE(other->unlock(0x7FFF0000, 1).ok());
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const SmbDrive own(server_.drive("data"));
    auto file = own.open_file(entry.place, O_RDWR);
    const char locked = file.ok() && file.value()->lock(0x7FFF0000, 1, true).ok() ? 'y' : 'n';
    if (::write(report[1], &locked, 1) != 1) ::_exit(2);
    ::pause();  // killed while holding the lock
    ::_exit(0);
  }
  char locked = 0;
  ASSERT_EQ(::read(report[0], &locked, 1), 1);
  EXPECT_EQ(locked, 'y');
  EXPECT_FALSE(other->lock(0x7FFF0000, 1, true).ok());
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(report[0]);
  ::close(report[1]);
  bool freed = false;
  for (int i = 0; i < 50 && !freed; ++i) {  // the server sees the connection end within moments
    freed = other->lock(0x7FFF0000, 1, true).ok();
    if (!freed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(freed);
}

TEST_F(ShareDriveTest, LinksOnTheServerOutOfTheShareLeadNowhere) {
  const auto outside = server_.outside();
  write_host_file(outside / "SECRET.TXT", "secret");
  std::filesystem::create_directory_symlink(outside, data() / "OUT");
  std::filesystem::create_symlink(outside / "SECRET.TXT", data() / "ESC.TXT");
  Regs into_directory, into_file, create_in, create_over;
  boot([&](Machine& m, const ProcessStart& s) {
    into_directory = open_file(m, s, "S:\\OUT\\SECRET.TXT", 0);
    into_file = open_file(m, s, "S:\\ESC.TXT", 0);
    create_in = create_file(m, s, "S:\\OUT\\NEW.TXT");
    create_over = create_file(m, s, "S:\\ESC.TXT");
    if (!create_over.cf()) {
      write_text(m, s, create_over.ax, "overwritten");
      close_handle(m, create_over.ax);
    }
    for (;;) m.halt();
  });
  ASSERT_EQ(fault_, "");
  EXPECT_TRUE(into_directory.cf());
  EXPECT_TRUE(into_file.cf());
  EXPECT_TRUE(create_in.cf());
  EXPECT_TRUE(create_over.cf());
  EXPECT_EQ(host_file(outside / "SECRET.TXT"), "secret");
  EXPECT_FALSE(std::filesystem::exists(outside / "NEW.TXT"));
}

struct Login {
  const char* what;
  std::string user, password;  // empty user: a guest
  bool admitted;
};

TEST(ShareDriveLogin, TheServerAdmitsTheUserWithTheCredentialsFilesPasswordOnly) {
  SambaServer server("", "right-pw");
  if (!server.running()) GTEST_SKIP() << server.why_not();
  const auto credentials = server.share().parent_path() / "credentials";
  for (const Login& login : {Login{"right", "root", "right-pw", true}, Login{"wrong", "root", "wrong-pw", false},
                             Login{"guest", "", "", false}}) {
    std::ofstream(credentials) << "username=" << login.user << "\npassword=" << login.password << "\n";
    std::filesystem::permissions(credentials, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ShareDrive where = server.drive();
    where.user = login.user;
    where.credentials = credentials;
    const SmbDrive drive(where);
    EXPECT_EQ(drive.find({}, true).ok(), login.admitted) << login.what;
  }
}

// A credentials file the drive refuses (others may read it) is no guest login, even where the
// share admits guests: the drive stays out of reach.
TEST(ShareDriveLogin, ADriveWhoseCredentialsFileIsRefusedNeverConnects) {
  SambaServer server;  // admits guests
  if (!server.running()) GTEST_SKIP() << server.why_not();
  const auto credentials = server.share().parent_path() / "credentials";
  std::ofstream(credentials) << "username=root\npassword=pw\n";
  std::filesystem::permissions(credentials, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                                std::filesystem::perms::group_read);
  ShareDrive where = server.drive();
  where.credentials = credentials;
  const SmbDrive drive(where);
  ASSERT_FALSE(drive.credentials_problem().empty());
  EXPECT_FALSE(drive.find({}, true).ok());
  EXPECT_NE(drive.take_fault(), 0) << "out of reach, as a drive whose server does not answer";
  where.credentials.clear();
  EXPECT_TRUE(SmbDrive(where).find({}, true).ok()) << "the same share as a guest, asked for";
}

// What a station checks before it boots: each way a share drive cannot work is told apart, so the
// station can say which instead of showing an empty drive.
TEST(ShareDriveCheck, TellsUnreachableMissingAndDeniedApart) {
  SambaServer server("", "right-pw");
  if (!server.running()) GTEST_SKIP() << server.why_not();
  const auto credentials = server.share().parent_path() / "credentials";
  const auto write_credentials = [&](const std::string& password) {
    std::ofstream(credentials) << "username=root\npassword=" << password << "\n";
    std::filesystem::permissions(credentials, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  };
  std::filesystem::create_directory(server.share() / "data");
  struct Case {
    const char* what;
    std::string password;  // empty: a guest
    std::string share, path;
    bool closed_port;
    const char* problem;  // in the report; empty: the drive answers
  };
  const Case cases[] = {
      {"working", "right-pw", "q", "data", false, ""},
      {"wrong password", "wrong-pw", "q", "", false, "denied"},
      {"guest refused", "", "q", "", false, "denied"},
      {"missing share", "right-pw", "nope", "", false, "no share or directory //127.0.0.1/nope"},
      {"missing directory", "right-pw", "q", "gone", false, "no share or directory //127.0.0.1/q/gone"},
      {"closed port", "right-pw", "q", "", true, "does not answer"},
  };
  for (const Case& c : cases) {
    ShareDrive where = server.drive(c.path, 1000);
    where.share = c.share;
    if (c.closed_port) where.port = SambaServer::unused_port();
    if (!c.password.empty()) {
      write_credentials(c.password);
      where.user = "root";
      where.credentials = credentials;
    }
    const std::string problem = share_drive_problem(where);
    EXPECT_EQ(problem.empty(), std::string(c.problem).empty()) << c.what << ": " << problem;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
  }
  // A credentials file others may read is reported, not passed over.
  write_credentials("right-pw");
  std::filesystem::permissions(credentials, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
  ShareDrive where = server.drive();
  where.credentials = credentials;
  EXPECT_NE(share_drive_problem(where).find("may be read by others"), std::string::npos);
}

struct LostServer {
  const char* what;
  bool frozen;  // stopped, not gone: only the timeout ends the call
};

class ShareDriveFaultTest : public ShareDriveTest, public ::testing::WithParamInterface<LostServer> {};

TEST_P(ShareDriveFaultTest, AServerOutOfReachIsANotReadyDriveAndEveryCallEnds) {
  constexpr int kTimeoutMs = 1000;
  settings_.share_drives['S'] = server_.drive("data", kTimeoutMs);
  write_host_file(data() / "BOB.MSG", "old");
  int critical_calls = 0;
  std::uint16_t critical_error = 0;
  Regs written, opened;
  std::chrono::steady_clock::duration took{};
  boot([&](Machine& m, const ProcessStart& s) {
    m.install_code(kOwnHandler, "test INT 24h", [&](Machine&, Regs& r) {
      ++critical_calls;
      critical_error = r.di;
      r.set_al(3);  // fail
    });
    set_vector(m, 0x24, kOwnHandler);
    const Regs h = open_file(m, s, "S:\\BOB.MSG", 2);
    if (GetParam().frozen) server_.freeze(true);
    else server_.stop();
    const auto start = std::chrono::steady_clock::now();
    seek(m, h.ax, 2, 0);
    written = write_text(m, s, h.ax, "new record");
    opened = open_file(m, s, "S:\\BOB.MSG", 0);
    took = std::chrono::steady_clock::now() - start;
    for (;;) m.halt();
  });
  // Ended while still stopped: a server that came back could yet carry out a write it had
  // received before the station gave up on it.
  server_.stop();
  ASSERT_EQ(fault_, "");
  EXPECT_TRUE(written.cf());
  EXPECT_EQ(written.ax, 83);  // failed on the critical error
  EXPECT_TRUE(opened.cf());
  EXPECT_GE(critical_calls, 2);
  EXPECT_EQ(critical_error, 2);  // drive not ready
  EXPECT_LT(took, std::chrono::milliseconds(8 * kTimeoutMs)) << "calls to a lost server must be bounded";
  EXPECT_EQ(host_file(data() / "BOB.MSG"), "old");
}

// A drive left at its default bound gives up on a stopped server well before a long stall ends:
// the server is thawed after kStall at the latest, so a bound that let the call wait that long
// would see the write carried out instead of failed.
TEST_F(ShareDriveTest, TheDefaultBoundGivesUpOnAStoppedServerLongBeforeAStallEnds) {
  constexpr auto kStall = std::chrono::seconds(30);
  platform::ShareDrive drive = server_.drive("data");
  drive.timeout_ms = platform::ShareDrive{}.timeout_ms;
  settings_.share_drives['S'] = drive;
  write_host_file(data() / "BOB.MSG", "old");
  Regs written;
  std::mutex m_thaw;
  std::condition_variable_any thaw;
  boot([&](Machine& m, const ProcessStart& s) {
    m.install_code(kOwnHandler, "test INT 24h", [](Machine&, Regs& r) { r.set_al(3); });  // fail
    set_vector(m, 0x24, kOwnHandler);
    const Regs h = open_file(m, s, "S:\\BOB.MSG", 2);
    server_.freeze(true);
    std::jthread thawer([&](std::stop_token stop) {
      std::unique_lock lock(m_thaw);
      thaw.wait_for(lock, stop, kStall, [] { return false; });
      server_.freeze(false);
    });
    seek(m, h.ax, 2, 0);
    written = write_text(m, s, h.ax, "new record");
    thawer.request_stop();
    for (;;) m.halt();
  });
  server_.stop();
  ASSERT_EQ(fault_, "");
  EXPECT_TRUE(written.cf()) << "the write waited for the server to come back";
  EXPECT_EQ(host_file(data() / "BOB.MSG"), "old");
}

INSTANTIATE_TEST_SUITE_P(Servers, ShareDriveFaultTest,
                         ::testing::Values(LostServer{"Killed", false}, LostServer{"Frozen", true}),
                         [](const auto& info) { return std::string(info.param.what); });


// A lock holder's write that a stopped server leaves unanswered: the server may still carry it
// out when it runs again, as it lets go of the holder's old connection and its lock entry. The
// holder keeps the lock until then, so the next holder's write lands after the late one, never
// under it, and changes the file no more itself, so nothing of its own lands after the late one.
// A large write keeps the server at it for a while; rounds, as the fault shows in some of them only.
TEST_F(ShareDriveTest, AWriteAStoppedServerLeftUnansweredLandsBeforeTheNextHoldersWrite) {
  constexpr int kRounds = 10, kTimeoutMs = 1000;
  constexpr auto kStall = std::chrono::milliseconds(3 * kTimeoutMs / 2);
  constexpr std::size_t kLateBytes = 1 << 20;
  constexpr std::uint32_t kLockAt = 0x7FFF0000;
  constexpr int kMostLooks = 250;  // of 20 ms: a bound for a loaded machine
  constexpr auto kLookInterval = std::chrono::milliseconds(20);
  platform::ShareDrive drive = server_.drive("data");
  drive.timeout_ms = kTimeoutMs;
  const std::string late(kLateBytes, 'A'), next(32, 'B');
  const auto bytes = [](const std::string& text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    write_host_file(data() / "BOB.MSG", std::string(32, 'o'));
    const SmbDrive a(drive), b(drive);
    const auto found = a.find({"BOB.MSG"}, true);
    ASSERT_TRUE(found.ok());
    auto opened_holder = a.open_file(found->place, O_RDWR);
    auto opened_next = b.open_file(found->place, O_RDWR);
    ASSERT_TRUE(opened_holder.ok() && opened_next.ok());
    OpenedFile* holder = opened_holder.value().get();
    OpenedFile* next_holder = opened_next.value().get();
    ASSERT_TRUE(holder->lock(kLockAt, 1, true).ok());
    server_.freeze(true);
    std::jthread thawer([&] {
      std::this_thread::sleep_for(kStall);
      server_.freeze(false);
    });
    EXPECT_FALSE(holder->write_at(0, bytes(late)).ok()) << "the write was answered while the server was stopped";
    // A failed append puts the file's end back: a change that the server, still holding the
    // unanswered one, would carry out after it, where the late write has landed whole.
    (void)holder->write_at(kLateBytes - 1, bytes(std::string(1, 'x')));
    EXPECT_TRUE(holder->unlock(kLockAt, 1).ok());
    thawer.join();
    bool locked = false;
    for (int look = 0; look < kMostLooks && !(locked = next_holder->lock(kLockAt, 1, true).ok()); ++look)
      std::this_thread::sleep_for(kLookInterval);
    ASSERT_TRUE(locked) << "the lock was never given up";
    const auto written = next_holder->write_at(0, bytes(next));
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written.value(), next.size());
    // The late write, if the server carries it out at all, has landed once the file has its size.
    for (int look = 0; look < kMostLooks && std::filesystem::file_size(data() / "BOB.MSG") < kLateBytes; ++look)
      std::this_thread::sleep_for(kLookInterval);
    const std::string landed = host_file(data() / "BOB.MSG");
    EXPECT_EQ(landed.substr(0, next.size()), next) << "the late write landed over the next one";
    const std::string rest = landed.substr(std::min(landed.size(), next.size()));
    EXPECT_TRUE(rest.empty() || rest == late.substr(next.size()))
        << "a change after the unanswered write landed: " << rest.size() << " bytes after the next holder's, the last '"
        << (rest.empty() ? ' ' : rest.back()) << "'";
  }
}

// A lock directory made and removed over and over by other stations (here on the server's own
// disk): a look through the drive finds it a directory or finds nothing, never a file, though
// the server lists an entry that goes while it lists with no attributes at all.
TEST_F(ShareDriveTest, ADirectoryComingAndGoingIsNeverTakenForAFile) {
  constexpr auto kLooking = std::chrono::seconds(2);
  const std::filesystem::path lock = data() / "BOB.QLK";
  std::jthread churn([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      std::error_code ignored;
      std::filesystem::create_directory(lock, ignored);
      std::filesystem::remove(lock, ignored);
    }
  });
  const SmbDrive drive(server_.drive("data"));
  int directories = 0, files = 0;
  for (const auto until = std::chrono::steady_clock::now() + kLooking; std::chrono::steady_clock::now() < until;) {
    const auto entry = drive.find({"BOB.QLK"}, true);
    if (!entry.ok() || !entry->exists) continue;
    ++(entry->is_directory ? directories : files);
  }
  churn.request_stop();
  EXPECT_EQ(files, 0) << "looks that found a file; " << directories << " found the directory";
}

}  // namespace
}  // namespace quillbox::platform::dos::testing
