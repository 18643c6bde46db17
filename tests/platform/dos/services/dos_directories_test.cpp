// Functions 39h and 3Ah: make and remove a directory. Of two makers of one name exactly one
// succeeds (stations use that as their append lock), and a directory goes only when empty.
#include "platform/dos_test_support.h"

namespace quillbox::platform::dos::testing {
namespace {

TEST_F(DosTest, MakeDirectoryFailsWhereAnythingIsAndRemoveOnlyAnEmptyOne) {
  write_host_file(drive_c() / "FILE.TXT", "x");
  struct Step {
    std::uint8_t function;
    const char* name;
    bool fails;
    std::uint16_t error;
  };
  const Step steps[] = {
      {0x39, "BOB.QLK", false, 0},    {0x39, "bob.qlk", true, 5},   // there already, in any case
      {0x39, "FILE.TXT", true, 5},    {0x39, "NUL", true, 5},       // a file, a device
      {0x39, "NONE\\X.QLK", true, 3},                               // no such directory on the way
      {0x3C, "BOB.QLK\\OWNER", false, 0},
      {0x3A, "BOB.QLK", true, 5},                                   // not empty
      {0x41, "BOB.QLK\\OWNER", false, 0}, {0x3A, "BOB.QLK", false, 0},
      {0x3A, "BOB.QLK", true, 3},                                   // gone
  };
  std::vector<Regs> results;
  boot([&](Machine& m, const ProcessStart& s) {
    for (const Step& step : steps) {
      Regs r = call21(m, with_name(m, scratch(s, 0x400), step.name, fn(step.function)));
      if (step.function == 0x3C && !r.cf()) close_handle(m, r.ax);
      results.push_back(r);
    }
    for (;;) m.halt();
  });
  ASSERT_EQ(fault_, "");
  ASSERT_EQ(results.size(), std::size(steps));
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].cf(), steps[i].fails) << i << ": " << steps[i].name;
    if (steps[i].fails) {
      EXPECT_EQ(results[i].ax, steps[i].error) << i << ": " << steps[i].name;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(drive_c() / "BOB.QLK"));
}

}  // namespace
}  // namespace quillbox::platform::dos::testing
