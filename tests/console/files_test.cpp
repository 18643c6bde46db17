// Files by caller-chosen handle over DOS: item reading with its quoting, comma and line-end
// rules, the end-of-file test, written lines and tabs, the one end mark a close adds, failures
// that leave no handle behind, the clock texts and the end of the program.
#include <gtest/gtest.h>

#include <vector>

#include "console_machine.h"

namespace quillbox::console::testing {
namespace {

struct FilesTest : ::testing::Test, DosConsole {};

struct ItemCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> items;
};

TEST_F(FilesTest, ReadItemCases) {
  const ItemCase cases[] = {
      {"comma and blank", "a, b\r\n", {"a", "b"}},
      {"line of blanks", "   \r\n", {""}},
      {"crlf lines", "one\r\ntwo\r\n", {"one", "two"}},
      {"lf alone is dropped", "one\ntwo\n", {"onetwo"}},
      {"missing last line end", "one\r\ntwo", {"one", "two"}},
      {"end mark in the middle", "one\r\ntw\x1Ao\r\n", {"one", "tw"}},
      {"empty lines", "a\r\n\r\n\r\nb\r\n", {"a", "", "", "b"}},
      {"empty between commas", "a,,b\r\n", {"a", "", "b"}},
      {"tabs and blanks around", "\t  word  ,  x \r\n", {"word", "x"}},
      {"quoted comma", "\"x, y\",z\r\n", {"x, y", "z"}},
      {"quoted line end", "\"two\r\nlines\"  ,next\r\n", {"two\r\nlines", "next"}},
      {"quoted then line end", "\"q\"\r\nr\r\n", {"q", "r"}},
      {"quoted keeps blanks", "\"  pad  \"\r\n", {"  pad  "}},
      {"unclosed quote", "\"open", {"open"}},
      {"empty file", "", {}},
      {"end mark only", "\x1A", {}},
      {"last line of blanks without a line end", "a\r\n  \t", {"a", ""}},
      {"blanks before the end mark", "a\r\n  \x1A", {"a", ""}},
      {"longer than any buffer", std::string(300, 'L') + "\r\nz\r\n", {std::string(300, 'L'), "z"}},
  };
  struct Outcome {
    std::vector<std::string> items;
    bool end_before = false, end_after = false, failed_at_end = false;
  };
  std::vector<Outcome> got(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) put_file("ITEMS" + std::to_string(i) + ".TXT", cases[i].bytes);
  run([&](Console& con) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      Outcome& out = got[i];
      con.open_for_reading(1, "ITEMS" + std::to_string(i) + ".TXT");
      out.end_before = con.end_of_file(1);
      for (std::size_t k = 0; k < cases[i].items.size(); ++k) out.items.push_back(con.read_item(1));
      out.end_after = con.end_of_file(1);
      try {
        con.read_item(1);
      } catch (const Failure&) {
        out.failed_at_end = true;
      }
      con.close(1);
    }
  });
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const ItemCase& c = cases[i];
    EXPECT_EQ(got[i].items, c.items) << c.name;
    EXPECT_EQ(got[i].end_before, c.items.empty()) << c.name;
    EXPECT_TRUE(got[i].end_after) << c.name;
    EXPECT_TRUE(got[i].failed_at_end) << c.name << ": reading past the end must fail";
  }
}

TEST_F(FilesTest, WrittenLinesTabsAndExactlyOneEndMark) {
  run([&](Console& con) {
    con.open_for_writing(2, "OUT.TXT");
    con.write_text(2, "ab");
    con.file_tab_to_column(2, 7);
    con.write_line(2, "c");
    con.write_text(2, "long text");
    con.file_tab_to_column(2, 3);  // already past: a new line first
    con.write_line(2, "d");
    con.write_line(2, "");
    con.close(2);
    con.close(2);  // closing again adds nothing
  });
  EXPECT_EQ(file_bytes("OUT.TXT"), "ab    c\r\nlong text\r\n  d\r\n\r\n\x1A");
}

TEST_F(FilesTest, ReadingBackAWrittenFileStopsAtItsEndMark) {
  std::vector<std::string> got;
  run([&](Console& con) {
    con.open_for_writing(1, "CFG.TXT");
    con.write_line(1, "first, second");
    con.write_line(1, "\"quoted, item\"");
    con.close(1);
    con.open_for_reading(3, "CFG.TXT");
    while (!con.end_of_file(3)) got.push_back(con.read_item(3));
    con.close(3);
  });
  EXPECT_EQ(got, (std::vector<std::string>{"first", "second", "quoted, item"}));
  // Closing a file opened for reading leaves it as it was.
  EXPECT_EQ(file_bytes("CFG.TXT"), "first, second\r\n\"quoted, item\"\r\n\x1A");
}

TEST_F(FilesTest, OpenForWritingEmptiesAnExistingFile) {
  put_file("OLD.TXT", "old contents that must go\r\n");
  run([&](Console& con) {
    con.open_for_writing(1, "old.txt");
    con.close(1);
  });
  EXPECT_EQ(file_bytes("OLD.TXT"), "\x1A");
}

TEST_F(FilesTest, HandleMisuseIsAFailure) {
  put_file("IN.TXT", "x\r\n");
  run([&](Console& con) {
    EXPECT_THROW(con.open_for_reading(0, "IN.TXT"), Failure);
    EXPECT_THROW(con.open_for_reading(Console::kMaxHandles + 1, "IN.TXT"), Failure);
    EXPECT_THROW(con.read_item(4), Failure);  // not open
    con.open_for_reading(4, "IN.TXT");
    EXPECT_THROW(con.open_for_writing(4, "OTHER.TXT"), Failure);
    EXPECT_THROW(con.write_line(4, "no"), Failure);
    con.open_for_writing(5, "W.TXT");
    EXPECT_THROW(con.read_item(5), Failure);
    EXPECT_EQ(con.read_item(4), "x");  // the failures disturbed nothing
    con.close_all();
    EXPECT_FALSE(con.is_open(4));
    EXPECT_FALSE(con.is_open(5));
  });
  EXPECT_FALSE(std::filesystem::exists(host("OTHER.TXT")));
  EXPECT_EQ(file_bytes("W.TXT"), "\x1A");
}

TEST_F(FilesTest, MissingFileIsAFailureThatLeavesNoHandleOpen) {
  int handles_before = 0, handles_after = 0;
  bool failed = false;
  run([&](Console& con) {
    handles_before = dos_handles_open();
    try {
      con.open_for_reading(1, "NOSUCH.TXT");
    } catch (const Failure&) {
      failed = true;
    }
    EXPECT_THROW(con.open_for_reading(2, "NODIR\\X.TXT"), Failure);
    handles_after = dos_handles_open();
    EXPECT_FALSE(con.is_open(1));
  });
  EXPECT_TRUE(failed);
  EXPECT_EQ(handles_after, handles_before);
}

// The way the program meets a failure: an armed trap, a stretch that fails half way with files
// open, and the trap routine that closes what the stretch had open.
TEST_F(FilesTest, ArmedTrapReachedByAFailureLeavesNoHandleOrHostDescriptor) {
  put_file("MSGS.TXT", "only one\r\n");
  constexpr std::uint16_t kTrapRoutine = 3;
  int dos_before = 0, dos_after = 0;
  int fds_before = 0;  // once the machine holds its drives open
  int fds_in_stretch = 0;
  std::uint16_t trap_reached = 0;
  run([&](Console& con) {
    fds_before = host_fds_open();
    dos_before = dos_handles_open();
    con.arm_trap(kTrapRoutine);
    try {
      con.open_for_reading(1, "MSGS.TXT");
      con.open_for_writing(2, "COPY.TXT");
      fds_in_stretch = host_fds_open();
      for (;;) con.write_line(2, con.read_item(1));  // reads past the end
    } catch (const Failure&) {
      trap_reached = con.armed_trap();
      con.close_all();
    }
    dos_after = dos_handles_open();
    EXPECT_EQ(con.armed_trap(), kTrapRoutine);  // trapping stays in force
  });
  EXPECT_EQ(trap_reached, kTrapRoutine);
  EXPECT_GT(fds_in_stretch, fds_before);  // the count sees open files at all
  EXPECT_EQ(dos_after, dos_before);
  EXPECT_EQ(host_fds_open(), fds_before);
  EXPECT_EQ(file_bytes("COPY.TXT"), "only one\r\n\x1A");
}

TEST_F(FilesTest, EndProgramClosesEveryFileAndEndsWithItsCode) {
  bool came_back = false;
  run([&](Console& con) {
    con.open_for_writing(1, "A.TXT");
    con.open_for_writing(8, "B.TXT");
    con.write_line(8, "kept");
    con.end_program(3);
    came_back = true;
  });
  EXPECT_FALSE(came_back);
  EXPECT_EQ(dos().return_code() & 0xFF, 3);
  EXPECT_EQ(file_bytes("A.TXT"), "\x1A");
  EXPECT_EQ(file_bytes("B.TXT"), "kept\r\n\x1A");
}

TEST_F(FilesTest, DateAndTimeTextsFromTheSystemClock) {
  std::string date, time;
  run([&](Console& con) {
    date = con.date_text();
    time = con.time_text();
  });
  EXPECT_EQ(date, "03-14-1991");
  EXPECT_EQ(time, "09:05:07");
}

// A filter in front of DOS that refuses the clock functions the way a resident program's
// filter does in a busy pop-up: carry set, an error in AL.
TEST_F(FilesTest, RefusedClockCallsAreFailuresNotGarbage) {
  constexpr FarPtr kFilter{0x9000, 0x0000};
  int failures = 0;
  run([&](Console& con) {
    Machine& mm = machine();
    const FarPtr dos_entry = mm.vector(0x21);
    mm.install_code(kFilter, "refusing filter", [dos_entry](Machine& m, platform::Regs& r) {
      if (r.ah() == 0x2A || r.ah() == 0x2C) {
        r.set_al(r.ah() == 0x2A ? 0x07 : 0x01);
        r.set_cf(true);
        return;
      }
      m.call_far(dos_entry, r);
    });
    mm.set_vector(0x21, kFilter);
    for (auto text : {&Console::date_text, &Console::time_text}) {
      try {
        (con.*text)();
      } catch (const Failure&) {
        ++failures;
      }
    }
    mm.set_vector(0x21, dos_entry);
  });
  EXPECT_EQ(failures, 2);
}

// Drive faults as a pop-up meets them, with a critical-error handler that answers Fail: each
// is a failure, and a file whose end mark cannot be written is closed all the same.
TEST_F(FilesTest, DriveFaultsAreFailuresAndLeaveNoHandleOpen) {
  using platform::dos::FaultKind;
  constexpr FarPtr kAnswerFail{0x9000, 0x0010};
  put_file("IN.TXT", "x\r\n");
  int before = 0, after_not_ready = 0, after_full = 0;
  int failures = 0;
  bool still_open = true;
  run([&](Console& con) {
    machine().install_code(kAnswerFail, "answer fail", [](Machine&, platform::Regs& r) { r.set_al(3); });
    machine().set_vector(0x24, kAnswerFail);
    before = dos_handles_open();
    dos().set_fault('C', FaultKind::NotReady);
    try {
      con.open_for_reading(1, "IN.TXT");
    } catch (const Failure&) {
      ++failures;
    }
    after_not_ready = dos_handles_open();
    dos().set_fault('C', FaultKind::None);
    con.open_for_writing(2, "FULL.TXT");
    dos().set_fault('C', FaultKind::FullAfter, 4);
    try {
      con.write_line(2, "more than four bytes");
    } catch (const Failure&) {
      ++failures;
    }
    try {
      con.close(2);
    } catch (const Failure&) {
      ++failures;  // no room for the end mark either
    }
    still_open = con.is_open(2);
    after_full = dos_handles_open();
    dos().set_fault('C', FaultKind::None);
  });
  EXPECT_EQ(failures, 3);
  EXPECT_EQ(after_not_ready, before);
  EXPECT_FALSE(still_open);
  EXPECT_EQ(after_full, before);
}

}  // namespace
}  // namespace quillbox::console::testing
