// Function 5Bh: create a file only if none of that name exists.
#include "platform/dos_test_support.h"

namespace quillbox::platform::dos::testing {
namespace {

// Runs function 5Bh on a taken name and then on a free one in a single boot, and judges the
// results once the program halts. The taken name, matched in another case, must give error 80 and
// keep its host bytes; the free one must give a handle whose single written byte reaches NEW.MSG.
TEST_F(DosTest, CreateNewFileNeverEmptiesAnExistingFile) {
  write_host_file(drive_c() / "Kept.msg", "records");
  Regs existing, fresh;
  boot([&](Machine& m, const ProcessStart& s) {
    existing = call21(m, with_name(m, scratch(s, 0x400), "KEPT.MSG", fn(0x5B)));
    fresh = call21(m, with_name(m, scratch(s, 0x400), "new.msg", fn(0x5B)));
    if (!fresh.cf()) {
      write_text(m, s, fresh.ax, "\x1A");
      close_handle(m, fresh.ax);
    }
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_TRUE(existing.cf());
  EXPECT_EQ(existing.ax, 80);
  EXPECT_EQ(host_file(drive_c() / "Kept.msg"), "records");
  EXPECT_FALSE(fresh.cf()) << fresh.ax;
  EXPECT_EQ(host_file(drive_c() / "NEW.MSG"), "\x1A");
}

}  // namespace
}  // namespace quillbox::platform::dos::testing
