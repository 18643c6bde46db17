// Region locks on host files: two machines in one host process, sharing a drive, exclude each
// other as two stations would.
#include "platform/dos_test_support.h"

namespace quillbox::platform::dos::testing {
namespace {

Regs lock(Machine& m, std::uint16_t handle, bool unlock, std::uint32_t offset, std::uint32_t length) {
  Regs r = fn(0x5C, unlock ? 1 : 0);
  r.bx = handle;
  r.cx = static_cast<std::uint16_t>(offset >> 16);
  r.dx = static_cast<std::uint16_t>(offset);
  r.si = static_cast<std::uint16_t>(length >> 16);
  r.di = static_cast<std::uint16_t>(length);
  return call21(m, r);
}

TEST_F(DosTest, RegionLocksExcludeASecondMachineUntilUnlocked) {
  write_host_file(drive_c() / "SHARED.DAT", std::string(100, 'x'));
  // Station A opens deny-none and locks bytes 10-19; it then waits for a key to unlock.
  Regs a_lock, a_unlock_unheld;
  boot([&](Machine& m, const ProcessStart& s) {
    const Regs h = open_file(m, s, "SHARED.DAT", 0x42);
    a_lock = lock(m, h.ax, false, 10, 10);
    a_unlock_unheld = lock(m, h.ax, true, 10, 5);  // not the region that was locked
    call21(m, fn(0x08));
    lock(m, h.ax, true, 10, 10);
    for (;;) m.halt();
  });
  ASSERT_EQ(fault_, "");
  EXPECT_FALSE(a_lock.cf());
  EXPECT_TRUE(a_unlock_unheld.cf());
  EXPECT_EQ(a_unlock_unheld.ax, 33);

  // Station B: a second machine on the same directory, read-only and deny-none.
  ProgramRegistry b_programs;
  Regs b_overlap, b_disjoint, b_after;
  bool b_waiting = false;
  b_programs.add(BuiltinProgram{"FIRST", 0x100, [&](Machine& m, const ProcessStart& s) {
                                  const Regs h = open_file(m, s, "SHARED.DAT", 0x40);
                                  EXPECT_FALSE(h.cf());
                                  b_overlap = lock(m, h.ax, false, 15, 10);
                                  b_disjoint = lock(m, h.ax, false, 20, 10);
                                  b_waiting = true;
                                  call21(m, fn(0x08));
                                  b_after = lock(m, h.ax, false, 10, 10);
                                  for (;;) m.halt();
                                }});
  Pc b(settings_, b_programs);
  b.boot("FIRST");
  b.machine().run_until_idle();
  ASSERT_TRUE(b_waiting);
  EXPECT_TRUE(b_overlap.cf());
  EXPECT_EQ(b_overlap.ax, 33);
  EXPECT_FALSE(b_disjoint.cf());

  type_keys({0x1E});  // A unlocks
  const std::uint8_t key[2] = {0x1E, 0x9E};
  b.machine().push_scan_codes(key);
  b.machine().run_until_idle();
  EXPECT_FALSE(b_after.cf()) << b_after.ax;
}

}  // namespace
}  // namespace quillbox::platform::dos::testing
