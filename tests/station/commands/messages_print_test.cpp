// What "quillbox messages" prints of a file that changes: the records a change adds, not the
// whole file again when it was rewritten in place or caught half rewritten, and after an erase
// the records sent since; and a large file is read piece by piece, never held whole.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "scratch_directory.h"
#include "station/commands/messages_command.h"
#include "station/host/station_configuration.h"

namespace quillbox::station {
namespace {

namespace fs = std::filesystem;

// From sets one text line: the left border, four spaces, "From: " and the name, padded to 47
// characters so that the right border falls under the corner of a frame 46 columns wide inside. A
// name longer than 36 characters would be cut.
std::string record(const std::string& from) {
  std::string line = "\xBA    From: " + from;
  line.resize(47, ' ');
  return "\r\n\xC9" + std::string(46, '\xCD') + "\xBB\r\n" + line + "\xBA\r\n\xC8" + std::string(46, '\xCD') + "\xBC\r\n";
}
// Blanks outside any frame, so an erased file has content but no record to print.
const std::string kEraseLine = std::string(80, ' ') + "\r\n";

// The member order matters: bob and file are both built from dir.path, so dir has to come first.
struct Shared {
  test::ScratchDirectory dir{"qx-printed"};
  fs::path bob = dir.path / "BOB.MSG";
  WatchedFile file = *watched_message_file({{'S', dir.path}}, "S:\\", "BOB");
  // Truncates and refills the same path rather than renaming a new file over it. The temporary
  // stream closes at the end of the statement, so the bytes are in the file before anything reads
  // it.
  void holds(const std::string& bytes) const { std::ofstream(bob, std::ios::binary | std::ios::trunc) << bytes; }
};

TEST(PrintedRecords, EachChangePrintsOnlyTheRecordsItAdded) {
  Shared s;
  // One object serves all the steps, since what it printed earlier decides what counts as new.
  PrintedRecords printed;
  // Boils the output down to the three letters after each "From: ", each followed by a space, so
  // two records give "Ann Ben ". The names in the steps must therefore have three letters.
  const auto print = [&](const std::string& bytes) {
    s.holds(bytes);
    std::ostringstream out;
    printed.print_new(s.file, out);
    std::string froms;
    for (std::size_t at = out.str().find("From: "); at != std::string::npos; at = out.str().find("From: ", at + 1))
      froms += out.str().substr(at + 6, 3) + " ";
    return froms;
  };
  struct Step {
    const char* what;
    std::string file;
    const char* printed;
  };
  // The order matters, as each step starts from the state the one before left. After the
  // half-written file shows only Ann, the full rewrite must print Dan alone, not Ben and Cat
  // again.
  const Step steps[] = {
      {"first look", record("Ann") + record("Ben") + "\x1A", "Ann Ben "},
      {"an append", record("Ann") + record("Ben") + record("Cat") + "\x1A", "Cat "},
      {"caught while rewritten in place", record("Ann"), ""},
      {"rewritten whole, one more", record("Ann") + record("Ben") + record("Cat") + record("Dan") + "\x1A", "Dan "},
      {"rewritten as it was", record("Ann") + record("Ben") + record("Cat") + record("Dan") + "\x1A", ""},
      {"erased", kEraseLine + "\x1A", ""},
      {"sent after the erase", kEraseLine + record("Eve") + "\x1A", "Eve "},
      {"one more", kEraseLine + record("Eve") + record("Fay") + "\x1A", "Fay "},
  };
  for (const Step& step : steps) EXPECT_EQ(print(step.file), step.printed) << step.what;
}

// A message directory that leads off the drives is refused with what is wrong on the way.
TEST(MessagesWhere, AMessageDirectoryOffTheDrivesIsRefusedWithTheRealReason) {
  struct Case {
    const char* what;
    const char* directory;  // item 2 of QX.CFG
    const char* said;
  };
  // Each row checks one fragment of the message, so "link" stands twice: once for the path named,
  // once for the reason.
  const Case cases[] = {
      {"link", "S:\\MSGS\\", "S:\\MSGS ("},
      {"FIFO", "S:\\MSGS\\", "is a FIFO, not a directory"},
      {"file", "S:\\MSGS\\", "is not a directory"},
      {"missing", "S:\\MSGS\\", "S:\\MSGS does not exist in "},
      {"link", "S:\\MSGS\\", "is a symbolic link, which the drive never follows"},
      {"unmapped drive", "T:\\", "drive T: is not one of the station's host drives"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDirectory top("qx-where");
    // The host name is lower case while QX.CFG says MSGS, so the refusals also depend on finding
    // the name whatever its case.
    const fs::path drive_c = top.path / "c", shared = top.path / "shared", msgs = shared / "msgs";
    fs::create_directories(drive_c);
    fs::create_directories(top.path / "elsewhere");
    fs::create_directories(shared);
    const std::string what = c.what;
    if (what == "link") fs::create_directory_symlink(top.path / "elsewhere", msgs);
    if (what == "FIFO") ASSERT_EQ(::mkfifo(msgs.c_str(), 0600), 0);
    if (what == "file") std::ofstream(msgs) << "x";
    std::ofstream(drive_c / "QX.CFG", std::ios::binary)
        << "C:\\\r\n" << c.directory << "\r\n1\r\n0\r\nBOB\r\nALT\r\nQ\r\nN\r\n\x1A";
    std::ostringstream out, errors;
    // Without --user, the directory and the name both come from the QX.CFG on C:.
    EXPECT_EQ(run_messages_command({"--drive", "C=" + drive_c.string(), "--drive", "S=" + shared.string()}, out, errors), 2);
    EXPECT_NE(errors.str().find(c.said), std::string::npos) << errors.str();
  }
}

long resident_kilobytes() {
  std::ifstream statm("/proc/self/statm");
  // statm counts in pages; with 4096-byte pages, 100 resident pages give 400 KB, the unit
  // ru_maxrss uses on Linux.
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// A 32 MB file printed in a child process: the child's peak memory stays far below the file.
TEST(PrintedRecords, ALargeFileIsNeverHeldWhole) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "resident memory not compared: AddressSanitizer keeps freed blocks in quarantine";
#endif
  Shared s;
  constexpr std::size_t kFileBytes = 32 << 20;
  {
    // The block closes the stream, so the file is complete before the fork.
    std::ofstream out(s.bob, std::ios::binary);
    const std::string one = record("Ann");
    // Only whole records are written: at 152 bytes each, 220753 of them pass 32 MB by 24 bytes.
    for (std::size_t written = 0; written < kFileBytes; written += one.size()) out << one;
    out << '\x1A';
  }
  const long before = resident_kilobytes();
  const pid_t child = ::fork();
  if (child == 0) {
    // Output kept in a string stream would itself count towards the child's peak.
    std::ofstream out("/dev/null");
    std::ostringstream errors;
    ::_exit(run_messages_command({"--shared", s.dir.path.string(), "--user", "BOB"}, out, errors));
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  // Checked first, because a command that failed early would use little memory and pass the
  // comparison below.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The limit is 16384 KB, half the file, above what this process already held before the fork.
  EXPECT_LT(usage.ru_maxrss - before, static_cast<long>(kFileBytes / 1024 / 2))
      << "peak " << usage.ru_maxrss << " KB, " << before << " KB before";
}

}  // namespace
}  // namespace quillbox::station
