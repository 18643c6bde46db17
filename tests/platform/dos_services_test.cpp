// Small DOS services: the version from the machine's settings, functions DOS does not have,
// absolute disk access, the child's return code, and the current directory.
#include "dos_test_support.h"

namespace quillbox::platform::dos::testing {
namespace {

TEST_F(DosTest, VersionComesFromSettingsAndUnknownFunctionsFailWithoutHarm) {
  // Must be set before boot(), which builds the machine from these settings.
  settings_.dos_major = 2;
  settings_.dos_minor = 11;
  Regs version, unknown, extended;
  std::optional<std::uint16_t> absolute_flags;
  Regs absolute;
  boot([&](Machine& m, const ProcessStart&) {
    version = call21(m, fn(0x30));
    // AL goes in as 55h so that the 0 expected back must come from the call.
    unknown = call21(m, fn(0x99, 0x55));
    // Has to follow the failed call directly, as it reports the last error: 1, invalid function.
    extended = call21(m, fn(0x59));
    absolute = fn(0x00);
    // INT 25h returns with the caller's flags still on the stack, so the result is checked for
    // them too.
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

TEST_F(DosTest, CurrentDirectoryFollowsChangesAndStaysInsideTheDrive) {
  std::filesystem::create_directories(drive_c() / "Work" / "Deep");
  std::vector<std::string> seen;
  Regs bad_drive;
  boot([&](Machine& m, const ProcessStart& s) {
    const auto where = [&] {
      Regs r = fn(0x47);
      r.set_dl(0);
      r.ds = s.psp;
      // The answer goes into the PSP's command-tail area, clear of the scratch area that holds the
      // path names.
      r.si = 0x90;
      call21(m, r);
      seen.push_back(m.memory().read_asciiz(s.psp, 0x90));
    };
    call21(m, with_name(m, scratch(s), "work\\deep", fn(0x3B)));
    where();
    // Four steps up from two levels deep must stop at the root, which 47h reports as an empty
    // string.
    call21(m, with_name(m, scratch(s), "..\\..\\..\\..", fn(0x3B)));
    where();
    bad_drive = fn(0x47);
    // Here 0 is the current drive and 1 is A:, so 4 is D:, which has no directory in the settings.
    // Error 15 is "invalid drive".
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
