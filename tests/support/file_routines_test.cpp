// The file routines call by call against a scripted DOS: what they ask of DOS, the result codes
// they give, and the critical-error trap that is in place during every call and gone after it.
#include <gtest/gtest.h>

#include "scripted_dos.h"
#include "support/file_routines.h"
#include "support_machine.h"

namespace quillbox::support {
namespace {

using testing::ScriptedDos;
using testing::SupportMachine;
using Bytes = std::vector<std::uint8_t>;
using Log = std::vector<std::string>;

// The trap must replace this address during a call and restore it afterwards; run_checked compares
// against it.
constexpr platform::FarPtr kPreviousCriticalHandler{0x0070, 0x0123};

// A machine with the scripted DOS and a critical-error handler that stands for DOS's own prompt.
struct FileMachine : SupportMachine {
  FileMachine() : dos(m) {
    // Counting the calls reveals a device error that got past the trap. The handler still answers
    // 3, fail, so that DOS can go on and the test reaches its checks.
    m.install_code(kPreviousCriticalHandler, "the system's prompt", [this](Machine&, platform::Regs& r) {
      ++prompts;
      r.set_al(3);
    });
    m.set_vector(0x24, kPreviousCriticalHandler);
    dos.files["C:\\F.TXT"].bytes = Bytes(10, 'x');
  }
  // Runs the body on the machine and then checks what each routine must leave behind. A failed
  // ASSERT ends only this helper, not the test that called it, so the tests start their results at
  // values such as -1 that do not pass for success.
  void run_checked(std::function<void()> body) {
    run(std::move(body));
    ASSERT_FALSE(m.stopped()) << m.fault_report();
    EXPECT_EQ(m.vector(0x24), kPreviousCriticalHandler) << "critical-error vector not put back";
    EXPECT_EQ(prompts, 0) << "the system's prompt came up";
  }
  ScriptedDos dos;
  int prompts = 0;
};

TEST(FileOpenClose, ActionsOpenCreateAndPositionForAppending) {
  struct Case {
    int action;
    std::size_t length;
    Log want;
  };
  // Actions 0 and 2 open, 1 creates, and 3 opens and then moves to the last byte, so that an end
  // mark there gets overwritten. The first seek finds the length, the second goes to length - 1,
  // but an empty file stays at 0. With 65536 the step back to 65535 has to borrow from the upper
  // half of the 32-bit position.
  for (const Case& c : {Case{0, 10, {"open C:\\F.TXT mode 42"}}, Case{2, 10, {"open C:\\F.TXT mode 42"}},
                        Case{1, 10, {"create C:\\F.TXT mode 00"}},
                        Case{3, 10, {"open C:\\F.TXT mode 42", "seek C:\\F.TXT to 10", "seek C:\\F.TXT to 9"}},
                        Case{3, 0, {"open C:\\F.TXT mode 42", "seek C:\\F.TXT to 0", "seek C:\\F.TXT to 0"}},
                        Case{3, 65536,
                             {"open C:\\F.TXT mode 42", "seek C:\\F.TXT to 65536", "seek C:\\F.TXT to 65535"}}}) {
    FileMachine s;
    s.dos.files["C:\\F.TXT"].bytes = Bytes(c.length, 'x');
    std::int16_t handle = -1, result = -1;
    s.run_checked([&] { file_open_close(s.m, s.data, c.action, "C:\\F.TXT", 0x42, 0x20, handle, result); });
    EXPECT_EQ(result, kResultOk) << c.action;
    // DOS hands out 5 first, because handles 0 to 4 belong to the standard devices.
    EXPECT_EQ(handle, 5) << c.action;
    EXPECT_EQ(s.dos.log, c.want) << c.action;
    // Creating a file that exists empties it; the other actions leave its length alone.
    EXPECT_EQ(s.dos.files["C:\\F.TXT"].bytes.size(), c.action == 1 ? 0 : c.length);
  }
}

TEST(FileOpenClose, EmptyNameClosesBadActionDoesNothingMissingFileGives258) {
  FileMachine s;
  std::int16_t handle = -1, result = -1, bad = -1, missing = -1, close = -1, too_long = -1;
  s.run_checked([&] {
    file_open_close(s.m, s.data, 0, "C:\\F.TXT", 0, 0, handle, result);
    // Action 9 does not exist, but the empty name is looked at first, so the call closes the
    // handle whatever the action says.
    file_open_close(s.m, s.data, 9, "", 0, 0, handle, close);
    // The value 77 shows that a call which opens nothing leaves the caller's handle as it was.
    std::int16_t untouched = 77;
    file_open_close(s.m, s.data, 4, "C:\\F.TXT", 0, 0, untouched, bad);
    file_open_close(s.m, s.data, -1, "C:\\F.TXT", 0, 0, untouched, bad);
    EXPECT_EQ(untouched, 77);
    file_open_close(s.m, s.data, 0, "C:\\NONE.TXT", 0, 0, untouched, missing);
    EXPECT_EQ(untouched, 77);
    file_open_close(s.m, s.data, 0, "C:\\" + std::string(300, 'A'), 0, 0, untouched, too_long);
  });
  EXPECT_EQ(too_long, 256 + 3);  // no room for the name: refused before DOS sees it
  EXPECT_EQ(close, kResultOk);
  EXPECT_EQ(bad, kResultBadAction);
  EXPECT_EQ(missing, 258);
  // The bad actions and the overlong name leave no line here: they are turned down before DOS is
  // called.
  EXPECT_EQ(s.dos.log, (Log{"open C:\\F.TXT mode 00", "close C:\\F.TXT", "open C:\\NONE.TXT missing"}));
  EXPECT_EQ(s.dos.open_handles(), 0);
}

TEST(FileOpenClose, FileThatCannotBePositionedIsClosedAgain) {
  FileMachine s;
  // The open itself succeeds and only the seek after it fails, which leaves a handle that the
  // routine has to deal with.
  s.dos.failures.push_back({.function = 0x42, .dos_error = 6});
  std::int16_t handle = -1, result = -1;
  s.run_checked([&] { file_open_close(s.m, s.data, 3, "C:\\F.TXT", 0x41, 0, handle, result); });
  EXPECT_EQ(result, 256 + 6);
  // The caller never learns the handle, so it could not close the file itself. That is why the
  // routine must close it before it returns.
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(s.dos.open_handles(), 0);
}

TEST(CriticalErrorTrap, DeviceErrorsBecomeTheirNumberWithoutAPromptOnEveryRoutine) {
  struct Case {
    const char* routine;
    std::uint8_t function;
    std::uint8_t critical;
    std::int16_t result;
    // What the trap tells DOS depends on the call: reads and writes are ignored and the others are
    // failed. In both cases the result code comes from the error number the trap has noted.
    std::uint8_t answer;  // 3 fail, 0 ignore
  };
  // The critical-error number is the result as it stands, except that 0 becomes 255, because 0
  // means success.
  for (const Case& c : {Case{"open", 0x3D, 2, 2, 3}, Case{"open", 0x3D, 0, 255, 3}, Case{"close", 0x3E, 12, 12, 3},
                        Case{"read", 0x3F, 2, 2, 0}, Case{"write", 0x40, 0, 255, 0}, Case{"stamp", 0x57, 10, 10, 3},
                        Case{"lock", 0x5C, 2, 2, 3}}) {
    FileMachine s;
    s.dos.failures.push_back({.function = c.function, .critical = c.critical});
    std::int16_t result = -1;
    s.run_checked([&] {
      std::int16_t handle = 0, ignored = 0;
      // All routines but the open need a file that is already open. The failure is tied to another
      // function number, so this first open does not use it up.
      if (c.function != 0x3D) file_open_close(s.m, s.data, 0, "C:\\F.TXT", 2, 0, handle, ignored);
      std::uint16_t count = 4;
      std::string time = "00:00:00", date = "00-00-00";
      switch (c.function) {
        case 0x3D: file_open_close(s.m, s.data, 0, "C:\\F.TXT", 2, 0, handle, result); break;
        case 0x3E: file_open_close(s.m, s.data, 0, "", 0, 0, handle, result); break;
        case 0x3F: file_block_transfer(s.m, s.data, handle, 0, 0, 0xFFFF, 0x0C00, count, result); break;
        case 0x40: file_block_transfer(s.m, s.data, handle, 1, 0, 0xFFFF, 0x0C00, count, result); break;
        case 0x57: file_date_time(s.m, s.data, handle, 1, time, date, result); break;
        case 0x5C: file_region_lock(s.m, s.data, handle, 0, 100, 1, result); break;
      }
    });
    EXPECT_EQ(result, c.result) << c.routine;
    // A single answer in the list also shows that the trap ran once and never asked DOS to retry.
    EXPECT_EQ(s.dos.critical_answers, Bytes{c.answer}) << c.routine;
  }
}

TEST(CriticalErrorTrap, VectorIsBackAfterArgumentErrorsDosErrorsAndSuccess) {
  FileMachine s;
  s.dos.failures.push_back({.function = 0x3F, .dos_error = 5});
  std::vector<std::int16_t> results;
  s.run_checked([&] {
    std::int16_t handle = 0, r = 0;
    std::uint16_t count = 3;
    std::string time = "00:00:00", date = "00-00-00";
    file_open_close(s.m, s.data, 7, "C:\\F.TXT", 0, 0, handle, r);
    results.push_back(r);
    file_open_close(s.m, s.data, 0, "C:\\F.TXT", 0, 0, handle, r);
    results.push_back(r);
    // The vector is checked between two calls as well, since each routine sets and removes the
    // trap by itself and it must not stay in place until the program ends.
    EXPECT_EQ(s.m.vector(0x24), kPreviousCriticalHandler);
    file_block_transfer(s.m, s.data, handle, 0, 0, 0xFFFF, 0x0C00, count, r);
    results.push_back(r);
    file_block_transfer(s.m, s.data, handle, 2, 0, 0xFFFF, 0x0C00, count, r);
    results.push_back(r);
    file_date_time(s.m, s.data, handle, 3, time, date, r);
    results.push_back(r);
    // The hour has lost a digit, which leaves 7 characters where the routine wants at least 8.
    time = "0:00:00";
    file_date_time(s.m, s.data, handle, 1, time, date, r);
    results.push_back(r);
  });
  // The argument errors give small codes of each routine's own: 1 for a bad open action or date
  // function, 3 for a bad transfer function, 2 for a text that is too short. The refused read
  // gives 256 + 5, DOS's error 5.
  EXPECT_EQ(results, (std::vector<std::int16_t>{1, 0, 256 + 5, 3, 1, 2}));
}

TEST(FileBlockTransfer, MovesCountBytesFromAPositionAndReportsWhatMoved) {
  FileMachine s;
  s.dos.files["C:\\F.TXT"].bytes = Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  std::int16_t r1 = -1, r2 = -1, r3 = -1;
  std::uint16_t got = 0, rest = 0;
  s.run_checked([&] {
    std::int16_t handle = 0, r = 0;
    file_open_close(s.m, s.data, 0, "C:\\F.TXT", 2, 0, handle, r);
    got = 4;
    // Positions count from 0, so 3 is the byte '3'. Position 0 therefore cannot mean the start of
    // the file; it means to carry on from the current place.
    file_block_transfer(s.m, s.data, handle, 0, 3, 0x3000, 0x0010, got, r1);
    // The first read ended at offset 7, so only 3 of the 100 bytes asked for are left. A short
    // read is a success, and the count tells the caller how much arrived.
    rest = 100;
    file_block_transfer(s.m, s.data, handle, 0, 0, 0xFFFF, 0x0C00, rest, r2);  // from where the last read ended
    std::uint16_t two = 2;
    s.m.memory().write8(0x3000, 0x0020, 'A');
    s.m.memory().write8(0x3000, 0x0021, 'B');
    file_block_transfer(s.m, s.data, handle, 1, 1, 0x3000, 0x0020, two, r3);
  });
  EXPECT_EQ(r1, 0);
  EXPECT_EQ(got, 4);
  EXPECT_EQ(s.m.memory().read_asciiz(0x3000, 0x0010, 4), "3456");
  EXPECT_EQ(r2, 0);
  EXPECT_EQ(rest, 3);
  EXPECT_EQ(s.m.memory().read_asciiz(testing::kDataSegment, 0x0C00, 3), "789");
  EXPECT_EQ(r3, 0);
  EXPECT_EQ(s.dos.files["C:\\F.TXT"].bytes, (Bytes{'0', 'A', 'B', '3', '4', '5', '6', '7', '8', '9'}));
  // Only the transfers at positions 3 and 1 seek; the one at position 0 leaves the file pointer
  // alone.
  EXPECT_EQ(s.dos.count("seek"), 2);
}

TEST(FileBlockTransfer, HeaderFormsWriteAndSkipSevenBytes) {
  FileMachine s;
  s.dos.files["C:\\F.TXT"].bytes.clear();
  s.m.memory().write_asciiz(0x3000, 0x0100, "DATA");
  std::int16_t written = -1;
  std::uint16_t count = 4;
  s.run_checked([&] {
    std::int16_t handle = 0, r = 0;
    file_open_close(s.m, s.data, 0, "C:\\F.TXT", 2, 0, handle, r);
    // Function 11 writes a header in front of the data and function 10, further down, steps over
    // it. The count covers the data alone in both directions.
    file_block_transfer(s.m, s.data, handle, 11, 0, 0x3000, 0x0100, count, written);
  });
  EXPECT_EQ(written, 0);
  EXPECT_EQ(count, 4);
  // The header is the mark 0xFD followed by three words, low byte first: segment 0x3000, offset
  // 0x0100 and length 4. That makes 7 bytes before the data.
  EXPECT_EQ(s.dos.files["C:\\F.TXT"].bytes, (Bytes{0xFD, 0x00, 0x30, 0x00, 0x01, 0x04, 0x00, 'D', 'A', 'T', 'A'}));

  FileMachine t;
  // The header's address and length are deliberately not those of the call. The data must still go
  // to 0x3000:0x0200, so the header is skipped and not obeyed.
  t.dos.files["C:\\F.TXT"].bytes = Bytes{0xFD, 1, 2, 3, 4, 5, 6, 'W', 'X', 'Y', 'Z'};
  std::uint16_t got = 4;
  std::int16_t r = -1;
  t.run_checked([&] {
    std::int16_t handle = 0, ignored = 0;
    file_open_close(t.m, t.data, 0, "C:\\F.TXT", 2, 0, handle, ignored);
    file_block_transfer(t.m, t.data, handle, 10, 0, 0x3000, 0x0200, got, r);
  });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(got, 4);
  EXPECT_EQ(t.m.memory().read_asciiz(0x3000, 0x0200, 4), "WXYZ");
}

TEST(FileBlockTransfer, DosErrorZeroIsReportedAs255) {
  FileMachine s;
  // The call fails although DOS's error number is 0. The usual sum would give 256, but the result
  // is 255, the same as for critical error 0.
  s.dos.failures.push_back({.function = 0x40, .dos_error = 0});
  std::int16_t result = -1;
  s.run_checked([&] {
    std::int16_t handle = 0, r = 0;
    std::uint16_t count = 1;
    file_open_close(s.m, s.data, 0, "C:\\F.TXT", 2, 0, handle, r);
    file_block_transfer(s.m, s.data, handle, 1, 0, 0xFFFF, 0, count, result);
  });
  EXPECT_EQ(result, 255);
}

TEST(FileDateTime, ConversionKeepsTheCallersSeparatorsAndCarriesYearsPast1999) {
  struct Case {
    std::uint16_t date, time;
    std::string date_text, time_text;
  };
  // The year counts from 1980 in the top bits, so 12/31/99 is 19 * 512 + 12 * 32 + 31 = 10143. The
  // year 100 stands for 2000.
  const auto date = [](int yy, int month, int day) { return static_cast<std::uint16_t>((yy - 80) * 512 + month * 32 + day); };
  // Seconds are kept halved: 7:05:03 becomes 7 * 2048 + 5 * 32 + 1 = 14497 and reads back as
  // 07.05.02.
  const auto time = [](int h, int m, int s) { return static_cast<std::uint16_t>(h * 2048 + m * 32 + s / 2); };
  // The year's tens go into one character even past 9. Year 100 has ten of them, and '0' + 10 is
  // ':', which gives ":0"; year 123 has twelve, which gives "<3". Setting the stamp from such a
  // text must lead back to the same word.
  for (const Case& c : {Case{date(99, 12, 31), time(23, 59, 58), "12/31/99", "23.59.58"},
                        Case{date(80, 1, 1), time(0, 0, 0), "01/01/80", "00.00.00"},
                        Case{date(100, 2, 29), time(7, 5, 3), "02/29/:0", "07.05.02"},
                        Case{date(123, 6, 9), time(12, 30, 44), "06/09/<3", "12.30.44"}}) {
    FileMachine s;
    s.dos.files["C:\\F.TXT"] = {Bytes(1, 0x1A), c.date, c.time};
    // Only the digits are replaced: the dots and slashes at the third and sixth places stay, and
    // so does the ninth character, '!'.
    std::string time_text = "aa.bb.cc", date_text = "dd/ee/ff!";
    std::int16_t got = -1, set = -1;
    s.run_checked([&] {
      std::int16_t handle = 0, r = 0;
      file_open_close(s.m, s.data, 0, "C:\\F.TXT", 2, 0, handle, r);
      file_date_time(s.m, s.data, handle, 1, time_text, date_text, got);
      // The stamp is wiped between reading and setting, so the final comparison can only hold if
      // function 2 really wrote both words.
      s.dos.files["C:\\F.TXT"].date = s.dos.files["C:\\F.TXT"].time = 0;
      file_date_time(s.m, s.data, handle, 2, time_text, date_text, set);
    });
    EXPECT_EQ(got, 0);
    EXPECT_EQ(time_text, c.time_text);
    EXPECT_EQ(date_text, c.date_text + "!");
    EXPECT_EQ(set, 0);
    EXPECT_EQ(s.dos.files["C:\\F.TXT"].date, c.date) << c.date_text;
    EXPECT_EQ(s.dos.files["C:\\F.TXT"].time, c.time) << c.time_text;
  }
}

TEST(FileDateTime, SevenCharacterTextGivesTwoAndChangesNothing) {
  FileMachine s;
  // The date is not zero, so if the conversion went ahead it would show in date_text, which is
  // long enough to take it.
  s.dos.files["C:\\F.TXT"].date = 0x1234;
  std::string time_text = "00:00:0", date_text = "00-00-00";
  std::int16_t result = -1;
  s.run_checked([&] {
    std::int16_t handle = 0, r = 0;
    file_open_close(s.m, s.data, 0, "C:\\F.TXT", 2, 0, handle, r);
    file_date_time(s.m, s.data, handle, 1, time_text, date_text, result);
  });
  EXPECT_EQ(result, 2);
  EXPECT_EQ(time_text, "00:00:0");
  EXPECT_EQ(date_text, "00-00-00");
  // Both lengths are checked before DOS is asked, so one short text also keeps the other from
  // being filled in.
  EXPECT_EQ(s.dos.count("get stamp"), 0);
}

}  // namespace
}  // namespace quillbox::support
