// The reader, erase and print on booted stations sharing one message directory.
#include <gtest/gtest.h>

#include "startup/message_station.h"

namespace quillbox::testing {
namespace {

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
constexpr std::uint8_t kReaderText = 4 * 16 + 15;  // 15 on the reader background 4
constexpr std::uint16_t kF6Key = 0x4000;
constexpr std::uint16_t kLetterKey = 0x2D78;  // "x"

StationSetup user(const std::string& name) {
  StationSetup s;
  s.user = name;
  return s;
}

void send_note(MessageStation& st, const std::string& from, const std::string& recipient) {
  st.pop_up();
  st.type(from + "\n\n\nn\n\n\n\n\n\n" + recipient + "\n");
  st.press("f10");
}

constexpr const char* kEndNotice = " No more messages - Esc returns ";
constexpr int kEndNoticeColumn = 44;

// At the end of the file: the interrupted screen with, on `row` only, the end notice in the
// reader's colours where " PgDn " stands.
void expect_end_notice(MessageStation& st, int row) {
  const int width = static_cast<int>(std::string(kEndNotice).size());
  for (int r = 1; r <= platform::Harness::kRows; ++r) {
    if (r == row) continue;
    EXPECT_EQ(st.harness().row(r), st.prompt_row(r)) << "row " << r;
  }
  EXPECT_EQ(st.text(row, kEndNoticeColumn, width), kEndNotice);
  EXPECT_EQ(st.attribute(row, kEndNoticeColumn + 1), kReaderText);
  EXPECT_EQ(st.harness().row(row).substr(0, kEndNoticeColumn - 1), st.prompt_row(row).substr(0, kEndNoticeColumn - 1));
}

std::string top_border_with_number(int n) {
  return "\xC9\xCD  " + std::to_string(n) + "  " + std::string(40, '\xCD') + "\xBB";
}

void put_shared(const TempDirectory& shared, const std::string& name, const std::string& bytes) {
  std::ofstream(shared.path / name, std::ios::binary) << bytes;
}

// A record as a sender writes it, with `from` in its From line.
std::string record(const std::string& from) {
  auto padded = [](std::string s) {
    s.resize(47, ' ');
    return s + "\xBA\r\n";
  };
  return "\r\n\xC9" + std::string(46, '\xCD') + "\xBB\r\n" + padded("\xBA    Date: 12-22-2026") +
         padded("\xBA    Time: 09:41") + padded("\xBA    From: " + from) + padded("\xBA      Of: ") +
         padded("\xBA Phone #: (") + "\xC7" + std::string(46, '\xC4') + "\xB6\r\n" +
         padded("\xBA Message sent by: ALICE") + "\xC8" + std::string(46, '\xCD') + "\xBC\r\n";
}

TEST(ReaderStation, AMessageFromAnotherStationIsPageOne) {
  TempDirectory shared;
  MessageStation a(shared.path, user("ALICE"));
  MessageStation b(shared.path, user("BOB"));
  send_note(a, "Joe", "BOB");

  b.pop_up();
  b.press("f1");
  EXPECT_EQ(b.text(3, 4, 48), top_border_with_number(1));
  EXPECT_EQ(b.text(6, 4, 48), "\xBA    From: Joe" + blanks(33) + "\xBA");
  EXPECT_EQ(b.attribute(6, 4), kReaderText);
  EXPECT_EQ(b.text(11, 4, 40), "\xC8" + std::string(39, '\xCD'));
  EXPECT_EQ(b.text(11, 44, 6), " PgDn ");
  // Everything the reader does not write is the interrupted screen.
  EXPECT_EQ(b.harness().row(1), b.prompt_row(1));
  EXPECT_EQ(b.text(12, 1, 80), blanks(80));

  b.type("a\n");
  b.press("down");
  EXPECT_EQ(b.text(11, 44, 6), " PgDn ") << "only PgDn and Esc act at the prompt";
  b.press("pgdn");  // the end of the file: the interrupted screen and the end notice until Esc
  expect_end_notice(b, 2);
  b.press("enter");
  expect_end_notice(b, 2);
  b.press("esc");
  EXPECT_EQ(b.harness().screen(), b.prompt_screen());
  b.pop_up();  // the reader's end request ended that pop-up; this one is a fresh form
  EXPECT_EQ(b.text(20, 44, 13), "F1= Read Mine");
}

TEST(ReaderStation, ThreeRecordsPageAsOneTwoThree) {
  TempDirectory shared;
  put_shared(shared, "BOB.MSG", record("First") + record("Second") + record("Third") + "\x1A");
  MessageStation b(shared.path, user("BOB"));
  b.pop_up();
  b.press("f1");
  const char* names[] = {"First", "Second", "Third"};
  for (int page = 1; page <= 3; ++page) {
    EXPECT_EQ(b.text(3, 4, 48), top_border_with_number(page)) << page;
    EXPECT_EQ(b.text(6, 15, 6), std::string(names[page - 1]) + blanks(6 - static_cast<int>(std::string(names[page - 1]).size())))
        << page;
    EXPECT_EQ(b.harness().row(2), b.prompt_row(2)) << page;
    b.press("pgdn");
  }
  expect_end_notice(b, 2);
}

TEST(ReaderStation, EscAtThePromptEndsThePopUpAtOnce) {
  TempDirectory shared;
  put_shared(shared, "BOB.MSG", record("First") + record("Second") + "\x1A");
  MessageStation b(shared.path, user("BOB"));
  b.pop_up();
  b.press("f1");
  b.press("esc");
  EXPECT_EQ(b.harness().screen(), b.prompt_screen());
  b.pop_up();
  EXPECT_EQ(b.text(6, 16, 5), "From:");
}

TEST(ReaderStation, AnEraseLineAtTheStartPutsTheBorderOnRowFour) {
  TempDirectory shared;
  put_shared(shared, "BOB.MSG", blanks(80) + "\r\n" + record("First") + "\x1A");
  MessageStation b(shared.path, user("BOB"));
  b.pop_up();
  b.press("f1");
  EXPECT_EQ(b.text(4, 4, 2), "\xC9\xCD");
  EXPECT_EQ(b.text(3, 6, 5), "  1  ");
  EXPECT_EQ(b.text(12, 44, 6), " PgDn ");
}

TEST(ReaderStation, TwentyThreeItemsWithoutABorderScrollAndTheNextPageGoesOn) {
  TempDirectory shared;
  std::string lines;
  for (int i = 1; i <= 30; ++i) lines += "item " + std::to_string(i) + "\r\n";
  put_shared(shared, "BOB.MSG", lines + "\x1A");
  MessageStation b(shared.path, user("BOB"));
  b.pop_up();
  b.press("f1");
  EXPECT_EQ(b.text(23, 4, 7), "item 23");  // scrolled up one row from row 24
  EXPECT_EQ(b.text(1, 4, 6), "item 1");
  EXPECT_EQ(b.text(24, 44, 6), " PgDn ");
  b.press("pgdn");
  EXPECT_EQ(b.text(2, 4, 7), "item 24");
  EXPECT_EQ(b.text(8, 4, 7), "item 30");
  EXPECT_EQ(b.text(8, kEndNoticeColumn, 32), kEndNotice) << "the file ends in the middle of a page";
  EXPECT_EQ(b.text(9, kEndNoticeColumn, 32), b.prompt_row(9).substr(kEndNoticeColumn - 1, 32));
}

TEST(ReaderStation, NoOwnFileEndsThePopUpSilently) {
  TempDirectory shared;
  MessageStation b(shared.path, user("BOB"));
  b.pop_up();
  b.press("f1");
  EXPECT_EQ(b.harness().screen(), b.prompt_screen());
  b.pop_up();
  b.press("f1");  // and again: the file was not left open
  EXPECT_EQ(b.harness().screen(), b.prompt_screen());
}

// A device that takes the user's name once QX is resident (a driver loaded later) never ends a
// read, as CLOCK$ does: F1 and F6 refuse it as their file and end the pop-up, and QX goes on.
TEST(ReaderStation, AnOwnFileThatIsADeviceIsRefusedByReadAndPrint) {
  TempDirectory shared;
  MessageStation b(shared.path, user("ENDLESS$"));
  b.pop_up();
  b.press("esc");
  b.pc().dos().register_device(platform::dos::CharacterDevice{
      "ENDLESS$",
      [](platform::Machine&, std::span<std::uint8_t> out) {
        std::fill(out.begin(), out.end(), std::uint8_t{'x'});
        return out.size();
      },
      nullptr, nullptr, nullptr, 0});
  for (const char* key : {"f1", "f6"}) {
    b.pop_up();
    b.press(key);
    EXPECT_EQ(b.harness().screen(), b.prompt_screen()) << key << " ended the pop-up";
  }
  b.pop_up();
  EXPECT_NE(b.harness().screen().find("F10 to SEND MESSAGE"), std::string::npos) << "the form comes again";
}

TEST(EraseStation, F5TwiceLeavesOneEraseLine) {
  TempDirectory shared;
  put_shared(shared, "BOB.MSG", record("First") + record("Second") + "\x1A");
  MessageStation b(shared.path, user("BOB"));
  b.pop_up();
  b.press("f5");
  EXPECT_EQ(b.text(20, 44, 13), blanks(13));
  EXPECT_EQ(b.text(22, 44, 13), blanks(13));
  EXPECT_EQ(b.text(6, 22, 2), "\xFE ") << "the editor waits in From";
  b.press("esc");
  b.pop_up();
  b.press("f5");
  b.press("esc");
  EXPECT_EQ(b.shared_file("BOB.MSG"), blanks(80) + "\r\n\x1A");

  b.pop_up();
  b.press("f1");  // one page with nothing drawn but the end notice
  expect_end_notice(b, 2);
  b.press("esc");
  EXPECT_EQ(b.harness().screen(), b.prompt_screen()) << "Esc takes the end notice away";
}

TEST(EraseStation, F5ForANewUserCreatesTheFileAndASecondF5IsIgnored) {
  TempDirectory shared;
  MessageStation b(shared.path, user("BOB"));
  b.pop_up();
  b.press("f5");
  EXPECT_EQ(b.shared_file("BOB.MSG"), blanks(80) + "\r\n\x1A");
  put_shared(shared, "BOB.MSG", record("Later") + "\x1A");
  b.press("f5");  // no longer the first key
  EXPECT_EQ(b.shared_file("BOB.MSG"), record("Later") + "\x1A");
}

// The print notice stands while items are still going out.
std::function<bool()> printing(MessageStation& st) {
  return [&st] { return st.text(22, 44, 13) == "Printing...  "; };
}

TEST(OwnMessageStation, AFailingSharedDriveEndsThePopUpSilentlyAndLeavesNothingOpen) {
  for (const char* key : {"f1", "f5", "f6"}) {
    TempDirectory shared;
    put_shared(shared, "BOB.MSG", record("First") + "\x1A");
    MessageStation b(shared.path, user("BOB"));
    b.pc().dos().set_fault('S', platform::dos::FaultKind::NotReady, 0);
    b.pop_up();
    b.press(key);
    EXPECT_EQ(b.harness().screen(), b.prompt_screen()) << key;
    b.pc().dos().set_fault('S', platform::dos::FaultKind::None, 0);
    b.pop_up();
    b.press("f5");
    EXPECT_EQ(b.shared_file("BOB.MSG"), blanks(80) + "\r\n\x1A") << key << ": the next F5 works";
  }
}

TEST(PrintStation, ItemsGoToThePrinterWithCrLfAndTheFormComesBack) {
  TempDirectory shared;
  put_shared(shared, "BOB.MSG", blanks(80) + "\r\n" + record("First") + record("Second") + "\x1A");
  MessageStation b(shared.path, user("BOB"));
  b.pop_up();
  b.press("tab");  // not a first key
  b.press("f6");
  EXPECT_TRUE(b.ticks_while(printing(b)));
  EXPECT_EQ(b.harness().printed(), "\r\n" + record("First") + record("Second"));
  EXPECT_EQ(b.text(22, 44, 13), blanks(13)) << "the notice is wiped with the labels";
  EXPECT_EQ(b.text(6, 22, 2), "\xFE ") << "back in From";
  b.press("f1");  // not the first key any more
  EXPECT_EQ(b.text(6, 22, 2), "\xFE ");
}

TEST(PrintStation, AKeyWaitingStopsPrintingAndEndsThePopUp) {
  TempDirectory shared;
  put_shared(shared, "BOB.MSG", record("First") + "\x1A");
  MessageStation b(shared.path, user("BOB"));
  const auto cursor = b.harness().cursor();
  b.pop_up();
  b.type_ahead({kF6Key, kLetterKey});
  b.ticks(1);
  EXPECT_EQ(b.harness().printed(), "");
  EXPECT_EQ(b.harness().screen(), b.prompt_screen());
  EXPECT_EQ(b.harness().cursor().row, cursor.row);
  EXPECT_EQ(b.harness().cursor().column, cursor.column);
}

TEST(PrintStation, AKeyDuringPrintingStopsItAfterTheLineInProgress) {
  TempDirectory shared;
  put_shared(shared, "BOB.MSG", record("First") + record("Second") + "\x1A");
  MessageStation b(shared.path, user("BOB"));
  b.pop_up();
  b.press("f6");
  b.ticks(2);
  const std::size_t before_key = b.harness().printed().size();
  ASSERT_GT(before_key, 0u);
  b.type("x");
  b.ticks(5);
  const std::string printed = b.harness().printed();
  EXPECT_LT(printed.size(), (record("First") + record("Second")).size());
  EXPECT_LE(printed.size(), before_key + 50) << "at most one more line";
  EXPECT_EQ(printed, record("First").substr(0, printed.size()));
  EXPECT_EQ(b.harness().screen(), b.prompt_screen());
}

// Printing asks for a key before every line; with work between those polls it is not paced by
// the clock: 100 records (1,500 lines) go out in a few ticks, not one line a tick.
TEST(PrintStation, ManyRecordsPrintInAFewTicks) {
  TempDirectory shared;
  std::string records;
  for (int i = 0; i < 100; ++i) records += record("Sender " + std::to_string(i));
  put_shared(shared, "BOB.MSG", records + "\x1A");
  MessageStation b(shared.path, user("BOB"));
  b.pop_up();
  b.press("f6");
  EXPECT_TRUE(b.ticks_while(printing(b), 20));
  EXPECT_EQ(b.harness().printed(), records);
}

TEST(PrintStation, APrinterSwitchedOffEndsThePopUpSilentlyAndALaterF6Prints) {
  TempDirectory shared;
  put_shared(shared, "BOB.MSG", record("First") + "\x1A");
  MessageStation b(shared.path, user("BOB"));
  b.machine().printer().set_state(platform::PrinterState::Offline);
  b.pop_up();
  b.press("f6");
  EXPECT_EQ(b.harness().screen(), b.prompt_screen());
  EXPECT_EQ(b.harness().printed(), "");

  b.machine().printer().set_state(platform::PrinterState::Ready);
  b.pop_up();
  b.press("f6");
  EXPECT_TRUE(b.ticks_while(printing(b)));
  EXPECT_EQ(b.harness().printed(), record("First"));
}

// A PC whose BIOS knows no printer port: its printer service leaves AH as it was, which reads as
// no error bit, so only its on-line bit, clear, tells F6 there is nothing to print on. F6 ends the pop-up
// as a printer switched off does.
TEST(PrintStation, APcWithNoPrinterPortEndsThePopUpAsAPrinterSwitchedOffDoes) {
  TempDirectory shared;
  put_shared(shared, "BOB.MSG", record("First") + "\x1A");
  MessageStation b(shared.path, user("BOB"));
  b.machine().memory().write16(pc::bios_data::kDataSegment, pc::bios_data::kPrinterPorts, 0);
  b.pop_up();
  b.press("f6");
  EXPECT_EQ(b.harness().screen(), b.prompt_screen());
  EXPECT_EQ(b.harness().printed(), "");
}

// A printer whose host file cannot be opened (a missing directory, a directory) is off line; one
// on a full disk runs out of paper at the byte that fills its buffer (a file larger than the
// buffer), or, with the printout in its buffer, when the buffer goes out, and the next F6 meets
// it. Either way F6 ends the pop-up as a printer error does, the machine goes on, and the printer
// says why.
TEST(PrintStation, APrinterFileThatCannotBeWrittenEndsThePopUpAndTheMachineGoesOn) {
  TempDirectory dir;
  std::string many;
  while (many.size() <= platform::Printer::kBufferBytes) many += record("Many");
  const struct {
    fs::path paper;
    std::string own_file;
    bool first_f6_prints;  // into the buffer, which fails only when it goes out
    const char* trouble;
  } cases[] = {
      {dir.path / "missing" / "out.prn", record("First"), false, "Printer: cannot open "},
      {dir.path, record("First"), false, "Printer: cannot open "},
      {"/dev/full", many, false, "Printer: cannot write /dev/full: No space left on device"},
      {"/dev/full", record("First"), true, "Printer: cannot write /dev/full: No space left on device"},
  };
  for (const auto& c : cases) {
    TempDirectory shared;
    put_shared(shared, "BOB.MSG", c.own_file + "\x1A");
    StationSetup setup = user("BOB");
    setup.printer_output = c.paper;
    MessageStation b(shared.path, setup);
    const std::string what = c.paper.string() + " with " + std::to_string(c.own_file.size()) + " bytes";
    for (int f6 = 0; f6 < (c.first_f6_prints ? 2 : 1); ++f6) {
      b.pop_up();
      b.press("f6");
      EXPECT_TRUE(b.ticks_while(printing(b))) << what;
      if (f6 == 0 && c.first_f6_prints) {
        EXPECT_EQ(b.text(6, 22, 2), "\xFE ") << what << ": the printout went into the buffer, the form is back";
        b.press("esc");
        b.ticks(platform::Printer::kIdleTicks + 1);
      }
    }
    EXPECT_FALSE(b.machine().stopped()) << what;
    EXPECT_EQ(b.harness().screen(), b.prompt_screen()) << what << ": the pop-up ended";
    EXPECT_EQ(b.machine().printer().trouble().rfind(c.trouble, 0), 0u) << what << ": " << b.machine().printer().trouble();
  }
}

}  // namespace
}  // namespace quillbox::testing
