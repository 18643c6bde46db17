// INT 10h: teletype output, scrolling, cursor, pages and modes, read back through the harness.
#include <gtest/gtest.h>

#include "bios_fixture.h"
#include "platform/assembly/harness.h"

namespace quillbox::platform {
namespace {

// Runs INT 10h calls on the polling context and reads the result back through a Harness on the
// same machine, or straight from video memory and the BIOS data area. The calls take rows and
// columns from zero, the harness counts them from one, so DX 0x1800 is row 25, column 1. Screen
// and cursor carry over from call to call within a test, and many steps build on the one before.
struct Video : ::testing::Test {
  BiosMachine b;
  // Has to be declared after b, because members are built in order and this one takes b.m.
  Harness h{b.m};

  void SetUp() override { b.boot_polling(); }

  Regs video(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0, std::uint16_t dx = 0) {
    Regs r;
    r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx;
    return b.call(0x10, r);
  }
  void teletype(std::string_view text) {
    // The inner cast stops sign extension: where char is signed, 0xC9 would widen to 0xFFC9 and
    // overwrite the function number in AH.
    for (char c : text) video(static_cast<std::uint16_t>(0x0E00 | static_cast<std::uint8_t>(c)));
  }
  // For an all-blank string the search gives npos, and npos + 1 wraps to 0, so everything is
  // erased and the result is empty.
  static std::string trimmed(std::string s) { return s.erase(s.find_last_not_of(' ') + 1); }
};

TEST_F(Video, TeletypeHandlesCarriageReturnLineFeedBackspaceAndWrap) {
  // Backspace only moves the cursor back; it is the x that replaces the C.
  teletype("ABC\bx\r\nline two");
  EXPECT_EQ(trimmed(h.row(1)), "ABx");
  EXPECT_EQ(trimmed(h.row(2)), "line two");
  EXPECT_EQ(h.cursor().row, 2);
  EXPECT_EQ(h.cursor().column, 9);
  // Eighty characters fill row 3 exactly, so the plus sign goes to row 4 and leaves the cursor in
  // column 2.
  teletype("\r\n" + std::string(80, '=') + "+");
  EXPECT_EQ(h.row(3), std::string(80, '='));
  EXPECT_EQ(trimmed(h.row(4)), "+");
  EXPECT_EQ(h.cursor().row, 4);
  EXPECT_EQ(h.cursor().column, 2);
}

TEST_F(Video, LineFeedOnLastRowScrollsUpWithTheCursorCellsAttribute) {
  video(0x0200, 0, 0, 0);
  teletype("first\r\nsecond");
  video(0x0200, 0, 0, 0x1800);  // row 25, column 1
  video(0x0920, 0x001E, 80);    // row 25 blank in yellow on blue
  // There is no carriage return, so the scroll leaves the cursor in column 5, just after the text.
  teletype("last\n");
  EXPECT_EQ(trimmed(h.row(1)), "second");
  EXPECT_EQ(trimmed(h.row(24)), "last");
  EXPECT_EQ(trimmed(h.row(25)), "");
  // The new blank row takes its colour from the cursor's cell; row 24 has the same one because it
  // is the old row 25 moved up.
  EXPECT_EQ(h.attribute(25, 1), 0x1E);
  EXPECT_EQ(h.attribute(24, 1), 0x1E);
  EXPECT_EQ(h.cursor().row, 25);
  EXPECT_EQ(h.cursor().column, 5);
}

TEST_F(Video, ScrollWindowMovesOnlyItsCellsAndZeroLinesBlanksIt) {
  for (int row = 0; row < 5; ++row) {
    video(0x0200, 0, 0, static_cast<std::uint16_t>(row << 8));
    teletype(std::string(10, static_cast<char>('a' + row)));
  }
  video(0x0601, 0x7000, 0x0102, 0x0306);  // up 1, rows 2-4, columns 3-7
  EXPECT_EQ(trimmed(h.row(2)), "bbcccccbbb");
  EXPECT_EQ(trimmed(h.row(3)), "ccdddddccc");
  // The row the scroll opens is blanked in columns 3 to 7 only, in the attribute given in BH;
  // column 8 keeps 0x07.
  EXPECT_EQ(h.row(4).substr(0, 10), "dd     ddd");
  EXPECT_EQ(h.attribute(4, 3), 0x70);
  EXPECT_EQ(h.attribute(4, 8), 0x07);
  video(0x0701, 0x0700, 0x0000, 0x0409);  // down 1, rows 1-5 all columns 1-10
  EXPECT_EQ(trimmed(h.row(1)), "");
  EXPECT_EQ(trimmed(h.row(2)), "aaaaaaaaaa");
  // A line count of zero blanks the window, here rows 0 to 24 and columns 0 to 79 (0x184F).
  video(0x0600, 0x0700, 0x0000, 0x184F);
  EXPECT_EQ(trimmed(h.screen()).find_first_not_of(" \n"), std::string::npos);
}

TEST_F(Video, WriteAndReadCharacterAtCursorLeaveCursorWhereItIs) {
  video(0x0200, 0, 0, 0x0A05);
  video(0x09C9, 0x004F, 3);  // ╔ three times, white on red
  // The row is UTF-8 text: the five blanks before take a byte each and every ╔ takes three, hence
  // nine bytes for three cells.
  EXPECT_EQ(h.row(11).substr(5, 9), "╔╔╔");
  EXPECT_EQ(h.attribute(11, 8), 0x4F);
  EXPECT_EQ(h.cursor().row, 11);
  EXPECT_EQ(h.cursor().column, 6);
  const Regs r = video(0x0800);
  EXPECT_EQ(r.ax, 0x4FC9);
  video(0x0A41, 0x0000, 1);  // character only
  // Function 0Ah changed the character to 0x41 and left the attribute 0x4F alone.
  EXPECT_EQ(video(0x0800).ax, 0x4F41);
}

TEST_F(Video, CursorShapeAndPositionRoundTripAndHideByBit5) {
  video(0x0200, 0, 0, 0x0C22);
  video(0x0100, 0, 0x0007);
  Regs r = video(0x0300);
  EXPECT_EQ(r.dx, 0x0C22);
  EXPECT_EQ(r.cx, 0x0007);
  EXPECT_TRUE(h.cursor().visible);
  video(0x0100, 0, 0x2000);
  EXPECT_FALSE(h.cursor().visible);
  video(0x0100, 0, 0x0706);  // start below end: no cursor either
  EXPECT_FALSE(h.cursor().visible);
}

TEST_F(Video, PageSelectMovesPageStartAndHarnessReadsActivePage) {
  video(0x0501);
  // A page takes 80 * 25 * 2 = 4000 bytes, rounded up to 4096 (0x1000).
  EXPECT_EQ(b.bda16(bios::kPageStart), 0x1000);
  EXPECT_EQ(b.bda8(bios::kActivePage), 1);
  // BX is zero in these calls, yet the text must land on the active page 1.
  teletype("on page one");
  EXPECT_EQ(b.m.memory().read8(0xB800, 0x1000), 'o');
  EXPECT_EQ(trimmed(h.row(1)), "on page one");
  const Regs r = video(0x0F00);
  EXPECT_EQ(r.al(), 3);
  EXPECT_EQ(r.ah(), 80);
  EXPECT_EQ(r.bh(), 1);
  video(0x0500);
  // Page 0 is still blank, so nothing was written there while page 1 was active.
  EXPECT_EQ(trimmed(h.row(1)), "");
}

TEST(VideoAdapters, MonochromeRunsMode7AtB000AndEgaQueryAnswersOnlyOnVga) {
  const struct {
    Adapter adapter;
    std::uint8_t mode;
    std::uint16_t equipment_bits, crt_port, ega_bl;
  } cases[] = {{Adapter::Vga, 3, 0x20, 0x3D4, 0x03}, {Adapter::Cga, 3, 0x20, 0x3D4, 0x10}, {Adapter::Mda, 7, 0x30, 0x3B4, 0x10}};
  for (const auto& c : cases) {
    BiosMachine b(settings_for(c.adapter));
    b.boot_polling();
    EXPECT_EQ(b.bda8(bios::kVideoMode), c.mode);
    EXPECT_EQ(b.bda16(bios::kEquipmentWord) & 0x30, c.equipment_bits);
    EXPECT_EQ(b.bda16(bios::kCrtPort), c.crt_port);
    Regs q;
    q.ax = 0x1200;
    q.bx = 0x0010;
    // On the CGA and MDA machines BL comes back as it was passed, 0x10, which is how a program
    // tells that the query was not answered.
    EXPECT_EQ(b.call(0x10, q).bl(), c.ega_bl);
    Regs tty;
    tty.ax = 0x0E51;
    b.call(0x10, tty);
    const std::uint16_t segment = c.mode == 7 ? 0xB000 : 0xB800;
    EXPECT_EQ(b.m.memory().read8(segment, 0), 'Q');
    EXPECT_EQ(Harness(b.m).row(1).substr(0, 1), "Q");
    EXPECT_EQ(b.m.crt().snow(), 0u) << "the BIOS blanks the display around its own stores";
  }
}

TEST_F(Video, BellSoundsTheSpeakerWithoutMovingTheCursor) {
  // Empties the log, so that the count below covers the bell alone.
  h.take_speaker_log();
  teletype("\a");
  const auto log = h.take_speaker_log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].kind, SpeakerEvent::Kind::Divisor);
  EXPECT_EQ(log[1].describe(), "speaker on");
  EXPECT_EQ(log[2].describe(), "speaker off");
  // The tone lasts for some virtual time, so this call finishes only because call() lets ticks
  // pass.
  EXPECT_GT(log[2].time, log[1].time);
  EXPECT_EQ(h.cursor().column, 1);
  EXPECT_EQ(trimmed(h.row(1)), "");
}

TEST(VideoModes, ModeSetClearsScreenUnlessBit7AndUnknownModeStops) {
  BiosMachine b;
  b.boot_polling();
  Harness h(b.m);
  Regs r;
  r.ax = 0x0E41;
  b.call(0x10, r);
  r.ax = 0x0083;  // mode 3, keep memory
  b.call(0x10, r);
  EXPECT_EQ(h.row(1).substr(0, 1), "A");
  // The A had moved the cursor to column 2, so column 1 shows that the mode set homes it even when
  // it keeps the memory.
  EXPECT_EQ(h.cursor().column, 1);
  r.ax = 0x0003;
  b.call(0x10, r);
  EXPECT_EQ(h.row(1).substr(0, 1), " ");
  r.ax = 0x0013;
  // The fault is raised while the polling context runs the call and must still come out of call()
  // on the host's side.
  EXPECT_THROW(b.call(0x10, r), MachineFault);
}

}  // namespace
}  // namespace quillbox::platform
