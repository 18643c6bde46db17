// The BIOS's power-on state and the device services: printer, disk, system services, print
// screen; the CRT's snow counter and the speaker log as the support routines meet them.
#include <gtest/gtest.h>

#include <optional>

#include "bios_fixture.h"
#include "platform/assembly/harness.h"

namespace quillbox::platform {
namespace {

TEST(BiosInstall, VectorTableDataAreaAndInterruptController) {
  BiosMachine b;
  for (int v = 0; v < 256; ++v) {
    const bool empty = (v >= 0x60 && v <= 0x67) || v == 0x33;
    EXPECT_EQ(b.m.vector(static_cast<std::uint8_t>(v)).is_null(), empty) << "vector " << hex(v, 2);
    if (!empty) {
      EXPECT_TRUE(b.m.has_code(b.m.vector(static_cast<std::uint8_t>(v)))) << "vector " << hex(v, 2);
    }
  }
  EXPECT_EQ(b.m.vector(0x16), bios::kKeyboardServiceEntry);
  EXPECT_EQ(b.m.pic().mask(), 0xFC);
  EXPECT_EQ(b.m.pic().vector_base(), 0x08);
  EXPECT_EQ(b.bda16(bios::kKeyBufferHead), 0x001E);
  EXPECT_EQ(b.bda16(bios::kKeyBufferTail), 0x001E);
  EXPECT_EQ(b.bda16(bios::kKeyBufferStartWord), 0x001E);
  EXPECT_EQ(b.bda16(bios::kKeyBufferEndWord), 0x003E);
  EXPECT_EQ(b.bda16(bios::kScreenColumns), 80);
  EXPECT_EQ(b.bda16(bios::kPageSize), 0x1000);
  EXPECT_EQ(b.bda8(bios::kCursorStartLine), 0x06);
  EXPECT_EQ(b.bda8(bios::kCursorEndLine), 0x07);
  EXPECT_EQ(b.m.memory().read16(0xB800, 0x0F9E), 0x0720);
  b.boot_polling();
  Regs r;
  EXPECT_EQ(b.call(0x11, r).ax, b.bda16(bios::kEquipmentWord));
  EXPECT_EQ(b.call(0x12, r).ax, 640);
}

struct PrinterCase {
  const char* what;
  PrinterState state;                 // the printer's switch
  std::optional<std::string> paper;   // the host file; unset: a fresh one
  std::uint8_t status;
  const char* printed;
};

// The status the BIOS reports after printing two characters, and what reached the paper, for
// the printer's switch and for a host file that cannot be opened (off line, as switched off) or
// written (out of paper, as at the end of its paper).
TEST(BiosPrinter, StatusBitsAndOutputForEachPrinterState) {
  const PrinterCase cases[] = {
      {"ready", PrinterState::Ready, std::nullopt, 0x90, "Hi"},
      {"off line", PrinterState::Offline, std::nullopt, 0x09, ""},  // busy until the wait gives up
      {"out of paper", PrinterState::OutOfPaper, std::nullopt, 0xB8, ""},
      {"file in a missing directory", PrinterState::Ready, "/nonexistent-qx-dir/out.prn", 0x09, ""},
      {"full device", PrinterState::Ready, "/dev/full", 0x90, ""},  // the failure waits for the buffer to go out
  };
  for (const PrinterCase& c : cases) {
    PaperFile fresh;
    BiosMachine b(settings_printing_to(c.paper ? std::filesystem::path(*c.paper) : fresh.path));
    b.m.printer().set_state(c.state);
    b.boot_polling();
    Regs r;
    for (char ch : std::string("Hi")) {
      r.ax = static_cast<std::uint8_t>(ch);
      r.dx = 0;
      r = b.call(0x17, r);
    }
    EXPECT_EQ(r.ah(), c.status) << c.what;
    if (!c.paper) {
      EXPECT_EQ(Harness(b.m).printed(), c.printed) << c.what;
    }
    Regs status;
    status.ax = 0x0200;
    EXPECT_EQ(b.call(0x17, status).ah() & 0xF8, c.status & 0xF8) << c.what;
  }
}

// Bytes wait in the printer's buffer until it has had none for a while, or it is full; a host
// file that fails then shows as out of paper at the byte that filled the buffer, and the printer
// says why. Once the file takes bytes again (tried once a second) the printer is ready again.
TEST(BiosPrinter, TheBufferGoesOutWhenIdleOrFullAndAFailedWriteIsReportedAtItsByte) {
  PaperFile paper;
  BiosMachine b(settings_printing_to(paper.path));
  b.boot_polling();
  const auto print = [&b](char ch) {
    Regs r;
    r.ax = static_cast<std::uint8_t>(ch);
    return b.call(0x17, r).ah();
  };
  print('A');
  EXPECT_EQ(std::filesystem::file_size(paper.path), 0u) << "a byte waits in the buffer";
  b.m.advance_ticks(Printer::kIdleTicks + 1);
  EXPECT_EQ(std::filesystem::file_size(paper.path), 1u) << "an idle printer writes its buffer out";

  BiosMachine full(settings_printing_to("/dev/full"));
  full.boot_polling();
  const auto print_full = [&full](char ch) {
    Regs r;
    r.ax = static_cast<std::uint8_t>(ch);
    return full.call(0x17, r).ah();
  };
  for (std::size_t i = 1; i < Printer::kBufferBytes; ++i) ASSERT_EQ(print_full('x'), 0x90) << "byte " << i;
  EXPECT_EQ(full.m.printer().trouble(), "");
  EXPECT_EQ(print_full('x'), 0xB8) << "the byte that fills the buffer meets the full disk";
  EXPECT_EQ(full.m.printer().trouble(), "Printer: cannot write /dev/full: No space left on device");
  EXPECT_EQ(print_full('y'), 0xB8) << "the printer stays out of paper";
  full.m.advance_ticks(Printer::kRetryTicks + 1);
  EXPECT_EQ(full.m.printer().state(), PrinterState::OutOfPaper) << "a retry on a full disk fails again";
}

TEST(BiosPrinter, AFileThatBecomesWritableAgainPrintsAfterTheRetry) {
  PaperFile paper;
  const auto dir = paper.path.string() + ".dir";
  BiosMachine b(settings_printing_to(std::filesystem::path(dir) / "out.prn"));
  b.boot_polling();
  EXPECT_EQ(b.m.printer().state(), PrinterState::Offline);
  EXPECT_EQ(b.m.printer().trouble(), "Printer: cannot open " + dir + "/out.prn: No such file or directory");
  std::filesystem::create_directory(dir);
  b.m.advance_ticks(Printer::kRetryTicks + 1);
  EXPECT_EQ(b.m.printer().state(), PrinterState::Ready);
  EXPECT_EQ(b.m.printer().trouble(), "");
  Regs r;
  r.ax = 'Z';
  EXPECT_EQ(b.call(0x17, r).ah(), 0x90);
  EXPECT_EQ(Harness(b.m).printed(), "Z");
  std::filesystem::remove_all(dir);
}

TEST(BiosPrinter, PrintScreenSendsTheActivePageLineByLine) {
  PaperFile paper;
  BiosMachine b(settings_printing_to(paper.path));
  b.boot_polling();
  Regs r;
  for (char ch : std::string("top\r\nnext")) {
    r.ax = static_cast<std::uint16_t>(0x0E00 | static_cast<std::uint8_t>(ch));
    b.call(0x10, r);
  }
  b.scan({0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA});
  const std::string out = Harness(b.m).printed();
  const std::string blank(80, ' ');
  EXPECT_EQ(out.substr(0, 2 + 82 * 2), "\r\n" + ("top" + blank.substr(3) + "\r\n") + ("next" + blank.substr(4) + "\r\n"));
  EXPECT_EQ(out.size(), 2u + 25u * 82u);
  EXPECT_EQ(b.m.memory().read8(bios::kPrintScreenStatusSegment, 0), 0);
  b.m.printer().set_state(PrinterState::Offline);
  b.scan({0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA});
  EXPECT_EQ(b.m.memory().read8(bios::kPrintScreenStatusSegment, 0), 0xFF);
}

TEST(BiosDisk, ReadAndWriteRunThePostedTransferAndReportItsStatus) {
  const struct {
    std::uint8_t function;
    bool post;
    std::uint8_t transfer_status, ah;
    bool cf;
  } cases[] = {{0x02, true, kDiskOk, 0x00, false},
               {0x03, true, kDiskWriteProtected, 0x03, true},
               {0x02, true, kDiskNotReady, 0xAA, true},
               {0x02, false, 0, kDiskSectorNotFound, true},
               {0x00, false, 0, 0x00, false},
               {0x08, false, 0, 0x01, true}};
  for (const auto& c : cases) {
    BiosMachine b;
    b.boot_polling();
    int ran = 0;
    if (c.post) b.m.disk_channel().post([&ran, &c] { ++ran; return c.transfer_status; });
    Regs r;
    r.set_ah(c.function);
    r.set_cf(!c.cf);
    r = b.call(0x13, r);
    EXPECT_EQ(r.ah(), c.ah) << "function " << int(c.function);
    EXPECT_EQ(r.cf(), c.cf) << "function " << int(c.function);
    EXPECT_EQ(ran, c.post ? 1 : 0);
    EXPECT_FALSE(b.m.disk_channel().has_posted());
  }
}

TEST(BiosSystem, UnsupportedFunctionsSetCarryWith86h) {
  BiosMachine b;
  b.boot_polling();
  for (std::uint8_t function : {0x88, 0xC0, 0x86, 0x24}) {
    Regs r;
    r.set_ah(function);
    r = b.call(0x15, r);
    EXPECT_TRUE(r.cf()) << hex(function, 2);
    EXPECT_EQ(r.ah(), 0x86) << hex(function, 2);
  }
}

// A writer that stores each cell only once a horizontal retrace has begun, and one that does not.
void write_cells(Machine& m, bool synchronised, int cells) {
  for (int i = 0; i < cells; ++i) {
    if (synchronised) {
      while (m.in(kColourStatusPort) & 1) {}
      m.cli();
      while (!(m.in(kColourStatusPort) & 1)) {}
    }
    m.memory().write16(kColourTextSegment, static_cast<std::uint16_t>(i * 2), 0x1F41);
    m.sti();
  }
}

TEST(CrtRetrace, SynchronisedWriterMakesNoSnowAndUnsynchronisedOneDoes) {
  for (const bool synchronised : {true, false}) {
    BiosMachine b(settings_for(Adapter::Cga));
    b.boot_polling();
    b.m.crt().reset_snow();
    b.job = [&] { write_cells(b.m, synchronised, 200); };
    b.m.run_until_idle();
    if (synchronised) {
      EXPECT_EQ(b.m.crt().snow(), 0u);
    } else {
      EXPECT_GT(b.m.crt().snow(), 100u);
    }
    EXPECT_EQ(Harness(b.m).row(3).substr(0, 1), "A");
  }
}

TEST(Speaker, LogRecordsFrequencyOfDivisorAndGateChanges) {
  BiosMachine b;
  b.boot_polling();
  Harness h(b.m);
  h.take_speaker_log();
  b.job = [&] {
    b.m.out(kPitControlPort, 0xB6);
    b.m.out(kPitChannel2Port, 27);  // 795 = 3 * 256 + 27
    b.m.out(kPitChannel2Port, 3);
    b.m.out(kSystemControlPort, static_cast<std::uint8_t>(b.m.in(kSystemControlPort) | 3));
  };
  b.m.run_until_idle();
  b.m.advance_ticks(2);
  b.job = [&] { b.m.out(kSystemControlPort, static_cast<std::uint8_t>(b.m.in(kSystemControlPort) & ~3)); };
  b.m.run_until_idle();
  const auto log = h.take_speaker_log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].describe(), "divisor 795 (1500.9 Hz)");
  EXPECT_EQ(log[1].describe(), "speaker on");
  EXPECT_EQ(log[2].describe(), "speaker off");
  EXPECT_EQ(log[2].time - log[1].time, 2u * 65536u);
}

// A log nobody takes keeps its newest events, within its limit, and counts what it dropped until
// it is taken.
TEST(Speaker, AnUntakenLogKeepsTheNewestEventsAndCountsTheRest) {
  Pit pit;
  const std::size_t events = Pit::kSpeakerLogLimit * 2 + 3;
  for (std::size_t i = 0; i < events; ++i) pit.write_system_control(static_cast<std::uint8_t>(i % 2 == 0 ? 3 : 0), i);
  EXPECT_LE(pit.speaker_log().size(), Pit::kSpeakerLogLimit);
  EXPECT_EQ(pit.speaker_log().back().time, events - 1);
  EXPECT_EQ(pit.speaker_events_dropped() + pit.speaker_log().size(), events);
  pit.take_speaker_log();
  EXPECT_EQ(pit.speaker_events_dropped(), 0u);
}

}  // namespace
}  // namespace quillbox::platform
