// Character devices: the standard handles, registered devices and their IOCTL answers, the
// printer, and the device that keeps DOS busy.
#include "platform/dos_test_support.h"
#include "platform/assembly/harness.h"

namespace quillbox::platform::dos::testing {
namespace {

// Opens character devices by name or through the standard handles and checks their IOCTL answers,
// their data, their place in the device chain and the clock behind them. Registered devices are
// added from inside the booted program, before they are opened or the chain is walked. Results go
// into locals of the test that the program fills before it halts, and the expectations read them
// after boot. Where a call takes machine time, advance lets the ticks pass first.
TEST_F(DosTest, RegisteredDeviceOpensByNameAndAnswersOutputStatus) {
  Regs opened, status, info, file_info;
  bool ready = false;
  boot([&](Machine& m, const ProcessStart& s) {
    dos().register_device(CharacterDevice{"EMMXXXX0", nullptr, nullptr, nullptr, [&ready](Machine&) { return ready; }, 0});
    opened = open_file(m, s, "EMMXXXX0", 0);
    Regs r = fn(0x44, 0x07);
    r.bx = opened.ax;
    // Turned on after the open, so the FFh below can only come from asking the callback at the
    // time of the status call.
    ready = true;
    status = call21(m, r);
    // Subfunction 00h returns the device word in DX. Bit 7 marks a character device; for a file it
    // is clear and the low six bits hold the drive, 2 for C:.
    r = fn(0x44, 0x00);
    r.bx = opened.ax;
    info = call21(m, r);
    const Regs f = create_file(m, s, "D:\\X");  // no drive D: -> not a handle
    EXPECT_TRUE(f.cf());
    const Regs g = create_file(m, s, "PLAIN.TXT");
    r.bx = g.ax;
    file_info = call21(m, r);
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_FALSE(opened.cf());
  EXPECT_FALSE(status.cf());
  EXPECT_EQ(status.al(), 0xFF);
  EXPECT_EQ(info.dx & 0x80, 0x80);  // a character device
  EXPECT_EQ(file_info.dx & 0x80, 0);
  EXPECT_EQ(file_info.dx & 0x3F, 2);  // on drive C:
}

TEST_F(DosTest, StandardOutputAndFunction09ReachTheScreenAndPrnReachesThePrinter) {
  boot([&](Machine& m, const ProcessStart& s) {
    write_text(m, s, 1, "via handle 1 ");
    // Function 09h stops at the dollar sign, so the text after it must not show on the screen.
    m.memory().write_asciiz(s.psp, 0x90, "via 09h$ignored");
    Regs r = fn(0x09);
    r.ds = s.psp;
    r.dx = 0x90;
    call21(m, r);
    // Handle 4 is the standard printer, open from the start of the process.
    write_text(m, s, 4, "to paper\r\n");
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  const std::string screen = screen_text(machine());
  EXPECT_NE(screen.find("via handle 1 via 09h"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("ignored"), std::string::npos);
  EXPECT_EQ(Harness(machine()).printed(), "to paper\r\n");
}

TEST_F(DosTest, BusyDeviceKeepsDosBusyForOneTickPerByte) {
  std::vector<std::uint8_t> indos_seen_by_timer;
  bool done = false;
  boot([&](Machine& m, const ProcessStart& s) {
    // The timer interrupt still arrives while DOS waits for the device, which lets this hook
    // sample the InDOS flag in the middle of the read.
    hook_vector(m, 0x08, FarPtr{0x9000, 0}, [&](Machine& mm, Regs&) {
      indos_seen_by_timer.push_back(mm.memory().read8(Dos::indos_address().segment, Dos::indos_address().offset));
    });
    const Regs h = open_file(m, s, "BUSY$", 0);
    // Three bytes need three ticks, so the read is still under way when boot returns and after two
    // more ticks, and has finished after four.
    EXPECT_EQ(read_text(m, s, h.ax, 3).size(), 3u);
    done = true;
    for (;;) m.halt();
  });
  EXPECT_FALSE(done);
  advance(2);
  EXPECT_FALSE(done);
  advance(2);
  EXPECT_EQ(fault_, "");
  EXPECT_TRUE(done);
  // Only the first three samples fall within the read for certain; later ticks may find DOS idle,
  // so they are not compared.
  ASSERT_GE(indos_seen_by_timer.size(), 3u);
  EXPECT_EQ(std::vector<std::uint8_t>(indos_seen_by_timer.begin(), indos_seen_by_timer.begin() + 3),
            (std::vector<std::uint8_t>{1, 1, 1}));
}

// The device chain as a program walks it: from NUL in the list of lists (where the DOS version
// has it), through every header to offset FFFFh. Drivers go in right behind NUL; the expanded-
// memory driver's header is its own, at the start of its segment.
TEST_F(DosTest, DeviceChainRunsFromNulThroughEveryDeviceInTheListOfLists) {
  // Offset of the NUL header within the list of lists, which differs between DOS 3.0 and 3.30.
  const struct {
    std::uint8_t major, minor;
    std::uint16_t nul_in_list;
  } versions[] = {{3, 30, 0x22}, {3, 0, 0x28}};
  for (const auto& v : versions) {
    settings_.dos_major = v.major;
    settings_.dos_minor = v.minor;
    std::vector<std::string> names;
    std::vector<FarPtr> headers;
    boot([&](Machine& m, const ProcessStart&) {
      dos().register_device(CharacterDevice{"DRIVER$", nullptr, nullptr, nullptr, nullptr, 0});
      const Regs list = call21(m, fn(0x52));
      FarPtr at{list.es, static_cast<std::uint16_t>(list.bx + v.nul_in_list)};
      // The limit of 64 ends the walk even if the chain loops back on itself or runs astray.
      for (int i = 0; i < 64 && at.offset != 0xFFFF; ++i) {
        std::string name;
        // A header holds the far pointer to the next one at offset 0, the attribute word at 4 and
        // the name, padded with blanks to eight characters, at 0Ah.
        for (std::uint16_t c = 0; c < 8; ++c) name += static_cast<char>(m.memory().read8(at.segment, static_cast<std::uint16_t>(at.offset + 0x0A + c)));
        // Bit 15 marks a character device. A block device keeps its unit count where the name
        // would be, so it joins the headers but not the names.
        if (m.memory().read16(at.segment, static_cast<std::uint16_t>(at.offset + 4)) & 0x8000) names.push_back(name);
        headers.push_back(at);
        at = m.memory().read_far(at.segment, at.offset);
      }
      for (;;) m.halt();
    });
    EXPECT_EQ(fault_, "");
    EXPECT_EQ(names, (std::vector<std::string>{"NUL     ", "DRIVER$ ", "EMMXXXX0", "CON     ", "AUX     ", "PRN     ",
                                               "CLOCK$  ", "COM1    ", "LPT1    ", "LPT2    ", "LPT3    ", "COM2    ",
                                               "COM3    ", "COM4    ", "BUSY$   "}))
        << "DOS " << int(v.major) << "." << int(v.minor);
    ASSERT_GE(headers.size(), 3u);
    EXPECT_EQ(headers[2], (FarPtr{kEmsDriverSegment, 0}));
    // The next turn boots again under another version, so this machine is dropped first.
    pc_.reset();
  }
}

// Names as DOS matches them against its devices: any directory and extension, any case, only
// the first eight characters.
TEST_F(DosTest, DeviceNamesOpenTheirDevicesWhateverSurroundsThem) {
  std::vector<std::pair<std::string, bool>> seen;
  boot([&](Machine& m, const ProcessStart& s) {
    for (const char* name : {"NUL", "nul.msg", "C:\\SUB\\CLOCK$.X", "EMMXXXX0Z", "Lpt2", "PLAIN.TXT"}) {
      const Regs h = create_file(m, s, name);
      Regs r = fn(0x44, 0x00);
      r.bx = h.ax;
      const Regs info = call21(m, r);
      // A failed create leaves an error code in AX rather than a handle, so carry is tested before
      // the device word counts. PLAIN.TXT is the counterexample: it opens, but as a file.
      seen.emplace_back(name, !h.cf() && (info.dx & 0x80) != 0);
    }
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  const std::vector<std::pair<std::string, bool>> expected = {{"NUL", true},       {"nul.msg", true},
                                                              {"C:\\SUB\\CLOCK$.X", true}, {"EMMXXXX0Z", true},
                                                              {"Lpt2", true},      {"PLAIN.TXT", false}};
  EXPECT_EQ(seen, expected);
}

TEST_F(DosTest, ClockDeviceReadsAsTheClockRecord) {
  std::vector<std::uint8_t> record;
  boot([&](Machine& m, const ProcessStart& s) {
    const Regs h = open_file(m, s, "CLOCK$", 0);
    // The record is six bytes: a day count with the low byte first, then minutes, hours,
    // hundredths and seconds. Day 4198 is 1066h and reads as 66h, 10h.
    const std::string got = read_text(m, s, h.ax, 6);
    record.assign(got.begin(), got.end());
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  // 1991-06-30 is day 4198 since 1980-01-01; 23:59:50.00.
  EXPECT_EQ(record, (std::vector<std::uint8_t>{4198 & 0xFF, 4198 >> 8, 59, 23, 0, 50}));
}

TEST_F(DosTest, ClockRunsFromTheMachinesStartAndCrossesMidnight) {
  Regs date_before, time_before, date_after, time_after;
  boot([&](Machine& m, const ProcessStart&) {
    date_before = call21(m, fn(0x2A));
    time_before = call21(m, fn(0x2C));
    // At about 18.2 ticks a second, 365 ticks take 23:59:50 to 00:00:10 of the next day, so date
    // and time must roll over together.
    const std::uint64_t until = m.ticks() + 365;  // 20.05 s
    while (m.ticks() < until) m.halt();
    date_after = call21(m, fn(0x2A));
    time_after = call21(m, fn(0x2C));
    for (;;) m.halt();
  });
  // Lets more ticks pass than the 365 the program waits for, so it has taken its second readings
  // before they are checked.
  advance(400);
  EXPECT_EQ(fault_, "");
  EXPECT_EQ(date_before.cx, 1991);
  EXPECT_EQ(date_before.dh(), 6);
  EXPECT_EQ(date_before.dl(), 30);
  EXPECT_EQ(date_before.al(), 0);  // a Sunday
  EXPECT_EQ(time_before.ch(), 23);
  EXPECT_EQ(time_before.cl(), 59);
  EXPECT_EQ(time_before.dh(), 50);
  EXPECT_EQ(date_after.dh(), 7);
  EXPECT_EQ(date_after.dl(), 1);
  EXPECT_EQ(time_after.ch(), 0);
  EXPECT_EQ(time_after.cl(), 0);
  EXPECT_EQ(time_after.dh(), 10);
}

}  // namespace
}  // namespace quillbox::platform::dos::testing
