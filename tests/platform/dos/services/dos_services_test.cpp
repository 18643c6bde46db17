// Small DOS services: the version from the machine's settings, functions DOS does not have,
// absolute disk access, the child's return code, and the current directory.
#include "platform/dos_test_support.h"
#include "pc/dos_errors.h"

namespace quillbox::platform::dos::testing {
namespace {

using namespace pc::dos_error;

// Each call's registers are copied out of the boot program and checked once boot() returns. With
// the settings at 2.11, function 30h must give AL 2 and AH 11.
TEST_F(DosTest, VersionComesFromSettingsAndUnknownFunctionsFailWithoutHarm) {
  settings_.dos_major = 2;
  settings_.dos_minor = 11;
  Regs version, unknown, extended;
  std::optional<std::uint16_t> absolute_flags;
  Regs absolute;
  boot([&](Machine& m, const ProcessStart&) {
    version = call21(m, fn(0x30));
    // AL goes in as 55h, so the 0 expected back shows that the refused call cleared it.
    unknown = call21(m, fn(0x99, 0x55));
    // Must directly follow the refused call: the 1 expected in AX is the error that call left.
    extended = call21(m, fn(0x59));
    absolute = fn(0x00);
    // INT 25h returns with the caller's flags still on the stack, unlike INT 21h, so the test
    // looks for that leftover word as well as for carry.
    absolute_flags = m.int_(0x25, absolute).flags_left_on_stack;
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_EQ(version.al(), 2);
  EXPECT_EQ(version.ah(), 11);
  EXPECT_TRUE(unknown.cf());
  EXPECT_EQ(unknown.al(), 0);
  EXPECT_EQ(extended.ax, 1);
  EXPECT_TRUE(absolute.cf());
  EXPECT_TRUE(absolute_flags.has_value());
}

// Function 59h tells a program what to do about the last error: its class, the suggested
// action and where it struck, beside its number.
TEST_F(DosTest, ExtendedErrorGivesClassActionAndLocusOfTheLastError) {
  struct Case {
    const char* what;
    std::function<void(Machine&, const ProcessStart&)> fail;
    std::uint16_t error;
    std::uint8_t error_class, action, locus;
  };
  const Case cases[] = {
      {"a missing file", [](Machine& m, const ProcessStart& s) { open_file(m, s, "NONE.TXT"); },
       kErrorFileNotFound, kClassNotFound, kActionAskUserAgain, kLocusBlockDevice},
      {"a block DOS never gave", [](Machine& m, const ProcessStart&) {
         Regs r = fn(0x49);
         r.es = 0x0100;
         call21(m, r);
       }, kErrorInvalidBlock, kClassInternal, kActionAbortAtOnce, kLocusMemory},
      {"a function DOS does not have", [](Machine& m, const ProcessStart&) { call21(m, fn(0x99)); },
       kErrorInvalidFunction, kClassApplication, kActionAbortAfterCleanUp, kLocusUnknown},
  };
  std::vector<Regs> seen;
  boot([&](Machine& m, const ProcessStart& s) {
    // Function 59h reports the last error, so it is asked right after each failing call, before
    // the next case replaces the answer.
    for (const Case& c : cases) {
      c.fail(m, s);
      seen.push_back(call21(m, fn(0x59)));
    }
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  // The loop below uses one index for both lists, so a differing count has to stop the test here.
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(seen[i].ax, cases[i].error);
    EXPECT_EQ(seen[i].bh(), cases[i].error_class);
    EXPECT_EQ(seen[i].bl(), cases[i].action);
    EXPECT_EQ(seen[i].ch(), cases[i].locus);
  }
}

TEST_F(DosTest, CurrentDirectoryFollowsChangesAndStaysInsideTheDrive) {
  std::filesystem::create_directories(drive_c() / "Work" / "Deep");
  std::vector<std::string> seen;
  Regs bad_drive;
  boot([&](Machine& m, const ProcessStart& s) {
    // DL 0 means the current drive. The 64-byte answer goes into the process's own PSP from 90h to
    // CFh, short of its end at 100h.
    const auto where = [&] {
      Regs r = fn(0x47);
      r.set_dl(0);
      r.ds = s.psp;
      r.si = 0x90;
      call21(m, r);
      seen.push_back(m.memory().read_asciiz(s.psp, 0x90));
    };
    call21(m, with_name(m, scratch(s), "work\\deep", fn(0x3B)));
    where();
    // Four steps up from a directory two deep: the surplus ones must stop at the root, which 47h
    // reports as an empty string.
    call21(m, with_name(m, scratch(s), "..\\..\\..\\..", fn(0x3B)));
    where();
    bad_drive = fn(0x47);
    bad_drive.set_dl(4);  // D:
    bad_drive.ds = s.psp;
    bad_drive.si = 0x90;
    bad_drive = call21(m, bad_drive);
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_EQ(seen, (std::vector<std::string>{"WORK\\DEEP", ""}));
  EXPECT_TRUE(bad_drive.cf());
  EXPECT_EQ(bad_drive.ax, 15);
}

}  // namespace
}  // namespace quillbox::platform::dos::testing
