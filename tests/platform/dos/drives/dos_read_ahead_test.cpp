// Reading ahead: a file read a few bytes at a time costs one host read a block, and a block never
// answers for bytes that changed since it was read, whoever changed them.
#include <fstream>

#include "platform/dos_test_support.h"

namespace quillbox::platform::dos::testing {
namespace {

constexpr std::uint16_t kDiskInterrupt = 0x13;
constexpr std::uint8_t kDiskRead = 0x02;

std::string numbered_bytes(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>('A' + (i * 7 + i / 26) % 26));
  return out;
}

void seek_to(Machine& m, std::uint16_t handle, std::uint32_t at) {
  Regs r = fn(0x42, 0);
  r.bx = handle;
  r.cx = static_cast<std::uint16_t>(at >> 16);
  r.dx = static_cast<std::uint16_t>(at & 0xFFFF);
  call21(m, r);
}

TEST_F(DosTest, ReadingAFileInSmallPiecesCostsOneHostReadABlock) {
  constexpr std::size_t kFileBytes = 40000;
  constexpr std::uint16_t kPiece = 32;
  constexpr std::size_t kMostHostReads = kFileBytes / 4096 + 1;  // and the read that finds the end
  const std::string content = numbered_bytes(kFileBytes);
  write_host_file(drive_c() / "BIG.MSG", content);
  std::string got;
  int disk_reads = 0;
  boot([&](Machine& m, const ProcessStart& s) {
    const Regs h = open_file(m, s, "BIG.MSG", 0);
    const FarPtr bios_disk = m.vector(kDiskInterrupt);
    m.install_code(FarPtr{0x9000, 0}, "disk read counter", [&, bios_disk](Machine& mm, Regs& r) {
      if (r.ah() == kDiskRead) ++disk_reads;
      mm.call_far(bios_disk, r);
    });
    m.set_vector(kDiskInterrupt, FarPtr{0x9000, 0});
    for (std::string piece; !(piece = read_text(m, s, h.ax, kPiece)).empty();) got += piece;
    close_handle(m, h.ax);
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_EQ(got, content);
  EXPECT_LE(disk_reads, static_cast<int>(kMostHostReads + 1));
  EXPECT_GT(disk_reads, 0);
}

// Handle A has read the start of a 3,000-byte file, so its block holds the whole file; then
// something changes the file, and A reads again at `at`: it must get what the file holds now.
TEST_F(DosTest, ABlockReadAheadNeverAnswersForBytesChangedSinceItWasRead) {
  constexpr std::size_t kFileBytes = 3000;
  const std::string path = "MSG.TXT";
  struct Case {
    const char* what;
    std::function<void(Machine&, const ProcessStart&, const std::filesystem::path&)> change;
    std::uint32_t at;
    std::uint16_t count;
  };
  const Case cases[] = {
      {"another station appends", [](Machine&, const ProcessStart&, const std::filesystem::path& host) {
         std::ofstream(host, std::ios::binary | std::ios::app) << std::string(100, '*');
       }, 2990, 32},
      {"another handle writes inside the block", [&](Machine& m, const ProcessStart& s, const std::filesystem::path&) {
         const Regs b = open_file(m, s, path, 2);
         seek_to(m, b.ax, 40);
         write_text(m, s, b.ax, "written by B");
         close_handle(m, b.ax);
       }, 32, 32},
      {"another handle creates it anew", [&](Machine& m, const ProcessStart& s, const std::filesystem::path&) {
         const Regs b = create_file(m, s, path);
         write_text(m, s, b.ax, "a fresh file");
         close_handle(m, b.ax);
       }, 0, 32},
      {"a host program rewrites inside the block, a tick later",
       [](Machine& m, const ProcessStart&, const std::filesystem::path& host) {
         std::fstream(host, std::ios::binary | std::ios::in | std::ios::out).seekp(100) << "rewritten";
         for (const std::uint64_t before = m.ticks(); m.ticks() == before;) m.halt();
       }, 96, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc_.reset();
    programs_ = ProgramRegistry{};
    const std::filesystem::path host = drive_c() / path;
    write_host_file(host, numbered_bytes(kFileBytes));
    std::string first, again;
    boot([&](Machine& m, const ProcessStart& s) {
      const Regs a = open_file(m, s, path, 2);
      first = read_text(m, s, a.ax, 32);
      c.change(m, s, host);
      seek_to(m, a.ax, c.at);
      again = read_text(m, s, a.ax, c.count);
      close_handle(m, a.ax);
      for (;;) m.halt();
    });
    advance(2);
    EXPECT_EQ(fault_, "");
    EXPECT_EQ(first, numbered_bytes(32));
    const std::string now = host_file(host);
    EXPECT_EQ(again, now.substr(std::min<std::size_t>(c.at, now.size()), c.count));
  }
}

}  // namespace
}  // namespace quillbox::platform::dos::testing
