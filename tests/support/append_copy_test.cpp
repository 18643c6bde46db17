// Append-copy against the scripted DOS: where the writing starts, how the transfer buffer is
// used, the result codes, the files it closes, the time stamp and the append lock.
#include <gtest/gtest.h>

#include <algorithm>

#include "scripted_dos.h"
#include "support/append_copy.h"
#include "support_machine.h"

namespace quillbox::support {
namespace {

using testing::ScriptedDos;
using testing::SupportMachine;
using Bytes = std::vector<std::uint8_t>;
using Log = std::vector<std::string>;

constexpr platform::FarPtr kPreviousCriticalHandler{0x0070, 0x0123};
constexpr std::uint16_t kTransferBuffer = 0x5000;
const std::string kSource = "C:\\\xFF\xFF";
const std::string kDestination = "S:\\MSG\\BOB.msg";

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The fixture puts a known handler in the critical-error vector and gives the copy its transfer
// buffer, with DOS played by a script that keeps files in memory and logs the calls.
struct AppendMachine : SupportMachine {
  AppendMachine() : dos(m) {
    // The vector must point at code that can run, should an error reach it. The answer 3 in AL
    // tells DOS to fail the call.
    m.install_code(kPreviousCriticalHandler, "the system's prompt", [](Machine&, platform::Regs& r) { r.set_al(3); });
    m.set_vector(0x24, kPreviousCriticalHandler);
    data.transfer_buffer_segment().set(static_cast<std::int16_t>(kTransferBuffer));
    set_clock_count(5000);
  }
  // Runs the copy while ticks pass, keeps the number of ticks it took, and checks what must hold
  // at each ending: the old vector is back and no handle is left open. The tests that make a close
  // fail call append_copy directly, without these checks.
  std::int16_t append() {
    std::int16_t result = -1;
    ticks = run_ticking([&] { result = append_copy(m, data, kSource, kDestination); });
    EXPECT_FALSE(m.stopped()) << m.fault_report();
    EXPECT_EQ(m.vector(0x24), kPreviousCriticalHandler);
    EXPECT_EQ(dos.open_handles(), 0);
    return result;
  }
  // Asking for a name that is not there creates an empty file under it, so a test for a file's
  // absence must look in dos.files instead.
  Bytes& file(const std::string& name) { return dos.files[name].bytes; }
  ScriptedDos dos;
  std::uint64_t ticks = 0;
};

// The lock is one byte at offset 2147483647, far past the data of these files. It therefore covers
// none of the bytes that are read or written, and works as a signal between appenders.
const std::string lock_line = "lock " + kDestination + " 2147483647+1";
const std::string unlock_line = "unlock " + kDestination + " 2147483647+1";

TEST(AppendCopy, WritesOverTheDestinationsEndMarkUnderTheLockAndCopiesTheStamp) {
  AppendMachine s;
  s.dos.files[kSource] = {text("\r\nrecord\r\n\x1A"), 0x1F9C, 0xBF7D};
  s.file(kDestination) = text("123456789\x1A");
  EXPECT_EQ(s.append(), kResultOk);
  EXPECT_EQ(s.file(kDestination), text("123456789\r\nrecord\r\n\x1A"));
  EXPECT_EQ(s.dos.files[kDestination].date, 0x1F9C);
  EXPECT_EQ(s.dos.files[kDestination].time, 0xBF7D);
  // The order matters. The lock comes before the first seek, so the length of 10 cannot go stale
  // through another appender; the write starts at 9, on the end mark; and the unlock follows the
  // write. The stamp is set after the data, since a later write would change it again.
  EXPECT_EQ(s.dos.log, (Log{"open " + kSource + " mode 00", "open " + kDestination + " mode 41", lock_line,
                            "seek " + kDestination + " to 10",  // its length, to take a cut record back
                            "seek " + kDestination + " to 10", "seek " + kDestination + " to 9",
                            "read " + kSource + " at 0 11", "write " + kDestination + " at 9 11 locked", unlock_line,
                            "get stamp " + kSource, "set stamp " + kDestination, "close " + kSource,
                            "close " + kDestination}));
}

// An empty file has no end mark to step back over, so the writing starts at 0 and not one byte
// before the end.
TEST(AppendCopy, EmptyDestinationIsWrittenFromItsStart) {
  AppendMachine s;
  s.file(kSource) = text("abc\x1A");
  s.file(kDestination) = {};
  EXPECT_EQ(s.append(), kResultOk);
  EXPECT_EQ(s.file(kDestination), text("abc\x1A"));
  EXPECT_EQ(s.dos.count("write " + kDestination + " at 0 4"), 1);
}

TEST(AppendCopy, SourceOfTwoAndAHalfBuffersTakesThreeReadsAndThreeWrites) {
  AppendMachine s;
  Bytes source(150000);
  // The division term keeps the pattern from simply repeating every 256 bytes. Byte 0 is 0 while
  // byte 60000 is 143, so a block written twice or in the wrong order shows in the comparison.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  s.file(kSource) = source;
  // The lone end mark is at offset 0 and is overwritten, so the result must equal the source
  // exactly.
  s.file(kDestination) = text("\x1A");
  EXPECT_EQ(s.append(), kResultOk);
  EXPECT_EQ(s.file(kDestination), source);
  Log moves;
  for (const auto& line : s.dos.log)
    if (line.rfind("read", 0) == 0 || line.rfind("write", 0) == 0) moves.push_back(line);
  // A buffer holds 60000 bytes, so 150000 are moved as 60000, 60000 and 30000. A count of 60000
  // fits in 16 bits only when unsigned.
  EXPECT_EQ(moves, (Log{"read " + kSource + " at 0 60000", "write " + kDestination + " at 0 60000 locked",
                        "read " + kSource + " at 60000 60000", "write " + kDestination + " at 60000 60000 locked",
                        "read " + kSource + " at 120000 30000", "write " + kDestination + " at 120000 30000 locked"}));
}

TEST(AppendCopy, EmptySourceLeavesTheDestinationsEndMarkInPlace) {
  AppendMachine s;
  s.file(kSource) = {};
  s.file(kDestination) = text("old\x1A");
  EXPECT_EQ(s.append(), kResultOk);
  EXPECT_EQ(s.file(kDestination), text("old\x1A"));
  // A DOS write of zero bytes cuts the file at the current position, which may be on the end mark.
  // An empty source must therefore lead to no write call at all.
  EXPECT_EQ(s.dos.count("write"), 0);
}

TEST(AppendCopy, MissingSourceGives258AndNeverOpensTheDestination) {
  AppendMachine s;
  s.file(kDestination) = text("keep\x1A");
  // DOS errors are reported as 256 plus their number, so error 2, file not found, gives 258 and
  // cannot be taken for critical error 2.
  EXPECT_EQ(s.append(), 258);
  EXPECT_EQ(s.dos.log, (Log{"open " + kSource + " missing"}));
  EXPECT_EQ(s.file(kDestination), text("keep\x1A"));
}

// Three kinds of code are told apart here: a critical error gives its own number, except that 0
// gives 255; a DOS error gives 256 plus its number; and a full disk has a code of its own.
TEST(AppendCopy, FailuresCloseWhatWasOpenedAndGiveTheirCode) {
  enum class Written { No, Yes, Unknown };  // a device error that DOS was told to ignore may have written
  struct Case {
    const char* what;
    ScriptedDos::Failure failure;
    std::uint32_t write_limit;
    std::int16_t result;
    Written destination;
  };
  const std::uint32_t unlimited = 0xFFFFFFFF;
  // Letting one call through aims a failure at the second call of its kind. For function 0x3D that
  // is the opening of the destination, after the source; for 0x3E it is the closing of the
  // destination, as the source is closed first.
  for (const Case& c : {Case{"drive not ready on the write", {.function = 0x40, .critical = 2}, unlimited, 2, Written::Unknown},
                        Case{"write-protected", {.function = 0x40, .critical = 0}, unlimited, 255, Written::Unknown},
                        Case{"drive not ready opening the destination", {.function = 0x3D, .critical = 2, .let_through = 1},
                             unlimited, 2, Written::No},
                        Case{"read fails", {.function = 0x3F, .dos_error = 5}, unlimited, 256 + 5, Written::No},
                        Case{"positioning fails", {.function = 0x42, .dos_error = 6}, unlimited, 256 + 6, Written::No},
                        // A record cut short by a full disk is taken back: the file keeps its old end.
                        Case{"disk full", {}, 3, kResultDiskFull, Written::No},
                        Case{"stamp fails", {.function = 0x57, .dos_error = 6}, unlimited, 256 + 6, Written::Yes},
                        Case{"closing the destination fails", {.function = 0x3E, .dos_error = 6, .let_through = 1},
                             unlimited, 256 + 6, Written::Yes}}) {
    AppendMachine s;
    s.file(kSource) = text("new\x1A");
    s.file(kDestination) = text("old\x1A");
    s.dos.failures.push_back(c.failure);
    // The limit of 3 in the disk-full case is one less than the 4 bytes of the record, so part of
    // it is written and has to be taken back.
    s.dos.write_limit = c.write_limit;
    std::int16_t result = -1;
    s.run_ticking([&] { result = append_copy(s.m, s.data, kSource, kDestination); });
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(s.m.vector(0x24), kPreviousCriticalHandler) << c.what;
    if (c.destination != Written::Unknown) {
      // Yes only means that the destination no longer holds its old bytes; No means that it still
      // holds exactly those.
      EXPECT_EQ(s.file(kDestination) == text("old\x1A"), c.destination == Written::No) << c.what;
    }
    EXPECT_EQ(s.dos.count("close " + kSource), 1) << c.what;
    // Each lock that was granted must be given back on every failure path. Where the destination
    // could not be opened, both counts are 0.
    EXPECT_EQ(s.dos.count("unlock"), s.dos.count("lock " + kDestination)) << c.what;
  }
}

TEST(AppendCopy, MissingDestinationGives258AndClosesTheSource) {
  AppendMachine s;
  s.file(kSource) = text("new\x1A");
  EXPECT_EQ(s.append(), 258);
  EXPECT_EQ(s.dos.log, (Log{"open " + kSource + " mode 00", "open " + kDestination + " missing", "close " + kSource}));
  // Looked up by count, because file() would create the entry. The append must not create a
  // missing message file.
  EXPECT_EQ(s.dos.files.count(kDestination), 0u);
}

TEST(AppendCopy, FailureToCloseTheSourceIsNotReported) {
  AppendMachine s;
  s.file(kSource) = text("new\x1A");
  s.file(kDestination) = text("old\x1A");
  // With no call let through, the failure falls on the first close, that of the source. By then
  // the record and its stamp are in place, so the result stays good, whereas a failed close of the
  // destination gives 262.
  s.dos.failures.push_back({.function = 0x3E, .dos_error = 6});
  std::int16_t result = -1;
  s.run_ticking([&] { result = append_copy(s.m, s.data, kSource, kDestination); });
  EXPECT_EQ(result, kResultOk);
  EXPECT_EQ(s.file(kDestination), text("oldnew\x1A"));
}

TEST(AppendLock, ATakenLockIsTriedAgainEveryTickUntilItIsFree) {
  AppendMachine s;
  s.file(kSource) = text("new\x1A");
  s.file(kDestination) = text("old\x1A");
  s.dos.lock_refusals = 4;
  EXPECT_EQ(s.append(), kResultOk);
  // The first try costs no tick and each refusal costs one, so four refusals end with the fifth
  // try succeeding after 4 ticks.
  EXPECT_EQ(s.ticks, 4u);
  EXPECT_EQ(s.dos.count("lock refused"), 4);
  EXPECT_EQ(s.file(kDestination), text("oldnew\x1A"));
}

TEST(AppendLock, ALockNeverFreedGivesUpAfterAboutFiveSecondsWritingNothing) {
  AppendMachine s;
  s.file(kSource) = text("new\x1A");
  s.file(kDestination) = text("old\x1A");
  s.dos.lock_refusals = 1000000;
  EXPECT_EQ(s.append(), kResultLockUnavailable);
  EXPECT_EQ(s.ticks, kAppendLockWaitTicks);
  EXPECT_EQ(s.file(kDestination), text("old\x1A"));
  EXPECT_EQ(s.dos.count("write"), 0);
  // No seek means that not even the length was taken before the lock was held.
  EXPECT_EQ(s.dos.count("seek"), 0);
}

TEST(AppendLock, ADosWithoutRegionLocksStillAppends) {
  AppendMachine s;
  s.file(kSource) = text("new\x1A");
  s.file(kDestination) = text("old\x1A");
  // Error 1 says that DOS does not know the function, which is not the same as a lock held by
  // somebody else. The append goes on at once without a region lock, and so has none to release.
  s.dos.failures.push_back({.function = 0x5C, .dos_error = 1});
  EXPECT_EQ(s.append(), kResultOk);
  EXPECT_EQ(s.file(kDestination), text("oldnew\x1A"));
  EXPECT_EQ(s.dos.count("unlock"), 0);
}

// The lock directory beside the message file, as another station may have left it: the append
// waits for it, takes over a dead station's after the stale bound (once nobody else is at it),
// and leaves none behind.
TEST(AppendLockDirectory, WaitsForAnotherStationsAndTakesOverOnlyADeadOnes) {
  // The owner is looked at only at intervals, so the bound can pass just after a look and be
  // noticed one interval later. The takeover cases therefore accept a range of ticks. A dead taker
  // costs one more interval at both ends of it.
  constexpr std::uint32_t kStaleSeen = kLockDirectoryStaleTicks + kLockOwnerLookTicks;  // at the look after the bound
  // OWNER is a file that tells who holds the lock, and TAKE is a directory inside it that marks a
  // station busy taking it over.
  const std::string lock = "S:\\MSG\\BOB.QLK", owner = lock + "\\OWNER", take = lock + "\\TAKE";
  struct Case {
    const char* what;
    bool lock_there, owner_there, take_there, owner_changes;
    std::int16_t result;
    bool appended;
    std::uint32_t fewest_ticks, most_ticks;
  };
  const Case cases[] = {
      {"free", false, false, false, false, kResultOk, true, 0, 0},
      {"a dead station's", true, true, false, false, kResultOk, true, kLockDirectoryStaleTicks, kStaleSeen},
      {"a station's that died before writing its owner", true, false, false, false, kResultOk, true,
       kLockDirectoryStaleTicks, kStaleSeen},
      {"a dead station's with a taker that died at it", true, true, true, false, kResultOk, true,
       kLockDirectoryStaleTicks + kLockOwnerLookTicks, kStaleSeen + kLockOwnerLookTicks},
      {"held by stations in turn", true, true, false, true, kResultLockUnavailable, false, kAppendLockWaitTicks,
       kAppendLockWaitTicks},
  };
  for (const Case& c : cases) {
    AppendMachine s;
    // This brings the directory calls into the log, where the order check below looks for the
    // mkdir. The exact logs expected in the earlier tests are without them.
    s.dos.show_lock_directory = true;
    s.file(kSource) = text("new\x1A");
    s.file(kDestination) = text("old\x1A");
    if (c.lock_there) s.dos.directories.insert(lock);
    if (c.owner_there) s.dos.files[owner] = {text("CAROL 0000ABCD"), 0, 0};
    if (c.take_there) s.dos.directories.insert(take);
    int calls = 0;
    // Calls 1 to 7 write "CAROL 0", calls 8 to 15 "CAROL 1", and so on. An owner that keeps
    // changing shows live stations, so the stale bound must never be reached and the append gives
    // up at its own limit.
    if (c.owner_changes)  // a new holder every few calls
      s.dos.before_each_call = [&](ScriptedDos& d) { d.files[owner] = {text("CAROL " + std::to_string(++calls / 8)), 0, 0}; };
    EXPECT_EQ(s.append(), c.result) << c.what;
    EXPECT_EQ(s.file(kDestination), text(c.appended ? "oldnew\x1A" : "old\x1A")) << c.what;
    EXPECT_GE(s.ticks, c.fewest_ticks) << c.what;
    EXPECT_LE(s.ticks, c.most_ticks) << c.what;
    if (c.appended) {
      // DOS removes only an empty directory, so OWNER has to be deleted before the lock directory
      // can go.
      EXPECT_FALSE(s.dos.directories.count(lock)) << c.what << ": the lock directory is left behind";
      EXPECT_FALSE(s.dos.files.count(owner)) << c.what;
      // If the mkdir were missing from the log, its position would be the log's length, and the
      // comparison would fail.
      EXPECT_LT(std::find(s.dos.log.begin(), s.dos.log.end(), "mkdir " + lock) - s.dos.log.begin(),
                std::find(s.dos.log.begin(), s.dos.log.end(), lock_line) - s.dos.log.begin())
          << c.what << ": the directory comes before the region lock";
    } else {
      EXPECT_TRUE(s.dos.directories.count(lock)) << c.what << ": another station's lock was removed";
      EXPECT_EQ(s.dos.count("write " + kDestination), 0) << c.what;
    }
  }
}

TEST(AppendLockDirectory, SitsBesideTheMessageFileUnderItsBaseName) {
  // Only the extension of the last path part is replaced: the dot in the directory A.B is left
  // alone, a path without a backslash works, lower case is accepted, and an empty base name gives
  // just the new extension.
  for (const auto& [file, lock] : {std::pair{"S:\\MSG\\BOB.MSG", "S:\\MSG\\BOB.QLK"}, std::pair{"S:BOB.msg", "S:BOB.QLK"},
                                   std::pair{"S:\\A.B\\EVRYBODY.MSG", "S:\\A.B\\EVRYBODY.QLK"}, std::pair{"S:\\.MSG", "S:\\.QLK"}})
    EXPECT_EQ(lock_directory_of(file), lock) << file;
}

TEST(AppendCopy, CriticalErrorVectorIsBackWhenTheCallIsUnwound) {
  AppendMachine s;
  s.file(kSource) = text("new\x1A");
  s.file(kDestination) = text("old\x1A");
  // The exception is thrown from the write call, while the copy's own critical-error handler is
  // installed, so the old vector has to be put back during unwinding as well as on a normal
  // return.
  s.dos.failures.push_back({.function = 0x40, .unwind = true});
  bool unwound = false;
  s.run_ticking([&] {
    // It is caught inside the callback, so it does not pass through run_ticking.
    try {
      append_copy(s.m, s.data, kSource, kDestination);
    } catch (const ScriptedDos::Unwound&) {
      unwound = true;
    }
  });
  EXPECT_TRUE(unwound);
  EXPECT_EQ(s.m.vector(0x24), kPreviousCriticalHandler);
}

}  // namespace
}  // namespace quillbox::support
