// Append-copy on the virtual DOS over host directories: the bytes and time stamp it leaves, a
// drive fault that must not bring up DOS's prompt, and the append lock between two stations.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/assembly/pc.h"
#include "support/append_copy.h"

namespace quillbox::support {
namespace {

using platform::Machine;
using platform::Pc;
using platform::dos::BuiltinProgram;
using platform::dos::FaultKind;
using platform::dos::ProcessStart;
using platform::dos::ProgramRegistry;

const std::string kSource = "C:\\STAGE";
// Drive S: is the shared directory under the test's root, so this is the same host file that
// destination_file() names.
const std::string kDestination = "S:\\BOB.MSG";

// The program's data segment and transfer buffer inside the process's own block.
program::ProgramData program_data(Machine& m, const ProcessStart& s) {
  // Segments count 16-byte paragraphs, so 0x1000 of them are 64 KB. The data segment starts 64 KB
  // above the PSP and the transfer buffer 128 KB above it; a block of 0x3000 paragraphs leaves the
  // buffer a full 64 KB before the block ends.
  EXPECT_GE(s.block_paragraphs, 0x3000);
  program::ProgramData data(m.memory(), static_cast<std::uint16_t>(s.psp + 0x1000));
  data.transfer_buffer_segment().set(static_cast<std::int16_t>(s.psp + 0x2000));
  return data;
}

// A whole PC whose C: and S: are host directories and whose first program is the given body. Two
// stations built on the same root see the same files, which is how the lock test sets one against
// the other.
struct Station {
  explicit Station(const std::filesystem::path& root, std::function<void(Machine&, const ProcessStart&)> body) {
    platform::MachineSettings settings;
    settings.drives['C'] = root / "c";
    settings.drives['S'] = root / "shared";
    settings.clock = platform::ClockStart{1991, 6, 30, 12, 0, 0};
    ProgramRegistry programs;
    programs.add(BuiltinProgram{"FIRST", 0x100, std::move(body)});
    pc = std::make_unique<Pc>(settings, std::move(programs));
  }
  void start() {
    pc->boot("FIRST");
    // This returns once the body halts, whether it has finished or is waiting for a tick. Time
    // then stands still until the caller advances the ticks.
    pc->machine().run_until_idle();
  }
  std::unique_ptr<Pc> pc;
};

struct AppendCopyOnDos : ::testing::Test {
  AppendCopyOnDos() {
    // The process id keeps test runs going on at the same time out of each other's directories,
    // and the removal below clears what an earlier run with the same id may have left.
    root = std::filesystem::temp_directory_path() / ("quillbox-append-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "c");
    std::filesystem::create_directories(root / "shared");
  }
  ~AppendCopyOnDos() override { std::filesystem::remove_all(root); }

  // The stream is a temporary, so the file is closed, and its bytes are written out, before the
  // next statement reads or stamps it.
  void write_host(const std::filesystem::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  std::string read_host(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path source_file() const { return root / "c" / "STAGE"; }
  std::filesystem::path destination_file() const { return root / "shared" / "BOB.MSG"; }

  // Boots a station that runs one append-copy, letting ticks pass until it is done.
  std::int16_t append(const std::function<void(Pc&)>& before = {}) {
    // The body writes to these by reference while the machine runs. They are declared before the
    // station, so they outlive it.
    std::int16_t result = -1;
    bool done = false;
    Station a(root, [&](Machine& m, const ProcessStart& s) {
      const program::ProgramData data = program_data(m, s);
      const platform::FarPtr dos_handler = m.vector(0x24);
      result = append_copy(m, data, kSource, kDestination);
      // Vector 0x24 is DOS's critical-error handler. The copy has to leave it as found, whatever
      // the result, or a later drive error would reach a handler whose call is over.
      EXPECT_EQ(m.vector(0x24), dos_handler);
      done = true;
      // The body never returns; halting keeps the program resident and lets the machine fall idle.
      for (;;) m.halt();
    });
    // The hook runs when the PC is built but not yet booted, so a drive fault set here is in place
    // before the program's first file call.
    if (before) before(*a.pc);
    a.start();
    // A copy waiting for a lock gets on only when ticks pass. The bound of 1000 turns a copy that
    // never ends into a failed check instead of a hanging test.
    for (int t = 0; !done && t < 1000; ++t) a.pc->machine().advance_ticks(1);
    EXPECT_TRUE(done);
    screen = screen_text(a.pc->machine());
    return result;
  }
  static std::string screen_text(const Machine& m) {
    std::string out;
    // The text page holds 80 by 25 cells of two bytes, 4000 in all, with the character first.
    // Stepping by two skips the attributes, so a prompt can be searched for as plain text.
    for (std::uint16_t off = 0; off < 4000; off += 2) out += static_cast<char>(m.memory().read8(0xB800, off));
    return out;
  }

  std::filesystem::path root;
  std::string screen;
};

TEST_F(AppendCopyOnDos, AppendsOverTheEndMarkAndGivesTheDestinationTheSourcesTime) {
  write_host(source_file(), "\r\nrecord\r\n\x1A");
  write_host(destination_file(), "123456789\x1A");
  const std::time_t stamp = 946684798;  // an even second, as DOS stamps keep them
  utimbuf times{stamp, stamp};
  ASSERT_EQ(::utime(source_file().c_str(), &times), 0);
  EXPECT_EQ(append(), kResultOk);
  // The old end mark is at offset 9 and the 11 bytes of the source are written from there, so the
  // file grows from 10 bytes to 20 and holds a single end mark, at its end.
  EXPECT_EQ(read_host(destination_file()), "123456789\r\nrecord\r\n\x1A");
  struct stat src {}, dst {};
  ASSERT_EQ(::stat(source_file().c_str(), &src), 0);
  ASSERT_EQ(::stat(destination_file().c_str(), &dst), 0);
  EXPECT_EQ(dst.st_mtime, src.st_mtime);
}

TEST_F(AppendCopyOnDos, DriveFaultsGiveTheirCriticalErrorNumberWithoutThePrompt) {
  struct Case {
    FaultKind fault;
    std::int16_t result;
  };
  for (const Case c : {Case{FaultKind::NotReady, 2}, Case{FaultKind::WriteProtect, 255}}) {
    write_host(source_file(), "\r\nrecord\r\n\x1A");
    write_host(destination_file(), "old\x1A");
    // Each case boots a new station, so a fault does not carry over to the next one. Not ready
    // comes back as its own number, 2, while write protection comes back as 255.
    EXPECT_EQ(append([&](Pc& pc) { pc.dos().set_fault('S', c.fault); }), c.result);
    EXPECT_EQ(screen.find("Abort, Retry, Fail?"), std::string::npos) << screen;
    EXPECT_EQ(read_host(destination_file()), "old\x1A");
  }
}

TEST_F(AppendCopyOnDos, ALockHeldByAnotherStationStopsTheAppendButNotAReader) {
  write_host(source_file(), "new\x1A");
  write_host(destination_file(), "old\x1A");
  std::int16_t b_result = -1;
  bool b_locked = false;
  Station b(root, [&](Machine& m, const ProcessStart& s) {
    const program::ProgramData data = program_data(m, s);
    std::int16_t handle = 0, r = 0;
    file_open_close(m, data, kActionOpen, kDestination, kDestinationOpenMode, 0, handle, r);
    EXPECT_EQ(r, kResultOk);
    b_result = acquire_append_lock(m, data, handle, b_locked);
    // B halts with its handle open and the lock held, and its ticks are not advanced again, so the
    // lock stays for the rest of the test.
    for (;;) m.halt();
  });
  b.start();
  ASSERT_EQ(b_result, kResultOk);
  ASSERT_TRUE(b_locked);

  std::string read_back;
  std::int16_t result = -1;
  bool done = false;
  Station a(root, [&](Machine& m, const ProcessStart& s) {
    const program::ProgramData data = program_data(m, s);
    std::int16_t handle = 0, r = 0;
    // Mode 0x40 is read access that denies nothing to others, so it can be opened beside B's
    // handle. The read then has to succeed while B holds the lock, because the lock is against
    // appending and not against reading.
    file_open_close(m, data, kActionOpen, kDestination, 0x40, 0, handle, r);
    std::uint16_t count = 100;
    file_block_transfer(m, data, handle, kFunctionRead, 0, 0xFFFF, 0x0C00, count, r);
    EXPECT_EQ(r, kResultOk);
    read_back = m.memory().read_asciiz(data.segment(), 0x0C00, count);
    file_open_close(m, data, kActionOpen, "", 0, 0, handle, r);
    result = append_copy(m, data, kSource, kDestination);
    done = true;
    for (;;) m.halt();
  });
  a.start();
  int ticks = 0;
  for (; !done && ticks < 1000; ++ticks) a.pc->machine().advance_ticks(1);
  EXPECT_EQ(read_back, "old\x1A");
  EXPECT_EQ(result, kResultLockUnavailable);
  // One tick of slack on either side allows for where the wait begins and ends between two of the
  // loop's ticks.
  EXPECT_GE(ticks, static_cast<int>(kAppendLockWaitTicks) - 1);
  EXPECT_LE(ticks, static_cast<int>(kAppendLockWaitTicks) + 1);
  EXPECT_EQ(read_host(destination_file()), "old\x1A");
}

}  // namespace
}  // namespace quillbox::support
