// Processes: EXEC of built-in programs, their process headers and environments, process end
// giving everything back, and keep-resident.
#include "platform/dos_test_support.h"

namespace quillbox::platform::dos::testing {
namespace {

// Runs parent and child programs through EXEC and compares what the parent sees before and after:
// memory blocks, interrupt vectors, the current process and the exit code from function 4Dh. A
// parent first shrinks its own block so that the child has memory to load into, then calls exec,
// which returns when the child ends or stays resident. Resident programs keep their fiber, and the
// tests switch back to it later. Leaks on the host side are caught by counting the entries of
// /proc/self/fd; the listing's own descriptor is in both counts, so comparing them still works.
std::size_t open_host_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Walks the zero-terminated strings up to the empty one that ends the list, then reads the word
// after it, which must be 1, and the program path behind that. With the single string "A=B" the
// walk stops at offset 4, the word is at 5 and the path at 7. The path goes out through the
// program parameter.
std::vector<std::string> environment_strings(const Memory& mem, std::uint16_t env, std::string& program) {
  std::vector<std::string> out;
  std::uint16_t off = 0;
  while (mem.read8(env, off) != 0) {
    out.push_back(mem.read_asciiz(env, off));
    off = static_cast<std::uint16_t>(off + out.back().size() + 1);
  }
  EXPECT_EQ(mem.read16(env, static_cast<std::uint16_t>(off + 1)), 1);
  program = mem.read_asciiz(env, static_cast<std::uint16_t>(off + 3));
  return out;
}

TEST_F(DosTest, ChildGetsProcessHeaderEnvironmentAndTailAndGivesAllMemoryBack) {
  std::vector<MemoryBlock> before, during, after;
  std::uint16_t child_psp = 0, parent_psp = 0, code = 0;
  std::size_t host_descriptors_before = 0, host_descriptors_after = 0;
  add_program("CHILD", [&](Machine& m, const ProcessStart& s) {
    const auto& mem = m.memory();
    child_psp = s.psp;
    EXPECT_EQ(call21(m, fn(0x62)).bx, s.psp);
    EXPECT_EQ(mem.read16(s.psp, 0), 0x20CD);                       // INT 20h
    EXPECT_EQ(mem.read16(s.psp, 2), s.psp + s.block_paragraphs);   // memory top
    EXPECT_EQ(mem.read16(s.psp, 0x16), parent_psp);                // parent
    EXPECT_EQ(mem.read8(s.psp, 0x18), 0);                          // stdin inherited
    EXPECT_EQ(s.command_tail, " /X 42");
    // The tail " /X 42" has 6 characters: the length is at 80h, the text at 81h to 86h, and the
    // carriage return, which the length leaves out, at 87h.
    EXPECT_EQ(mem.read8(s.psp, 0x80), 6);
    EXPECT_EQ(mem.read8(s.psp, 0x87), '\r');
    std::string program;
    const auto strings = environment_strings(mem, mem.read16(s.psp, 0x2C), program);
    EXPECT_NE(std::find(strings.begin(), strings.end(), "COMSPEC=C:\\COMMAND.COM"), strings.end());
    EXPECT_EQ(program, "C:\\CHILD.EXE");
    // A block of its own, and a file left open: both must be gone after it ends.
    shrink_to(m, s, 0x100);
    EXPECT_FALSE(call21(m, [] { Regs r = fn(0x48); r.bx = 0x20; return r; }()).cf());
    create_file(m, s, "LEFTOPEN.TXT");
    // Taken while the child still holds its blocks; without it, equal lists before and after could
    // also mean that nothing was ever allocated.
    during = dos().arena().blocks();
    Regs end = fn(0x4C, 7);
    call21(m, end);
  });
  boot([&](Machine& m, const ProcessStart& s) {
    parent_psp = s.psp;
    shrink_to(m, s, 0x100);
    before = dos().arena().blocks();
    host_descriptors_before = open_host_descriptors();
    // Lower case and no extension, yet the child finds C:\CHILD.EXE as its path, so the lookup
    // does not depend on how the name is typed.
    const Regs r = exec(m, s, "child", " /X 42");
    EXPECT_FALSE(r.cf()) << r.ax;
    after = dos().arena().blocks();
    host_descriptors_after = open_host_descriptors();
    // AH tells how the child ended and AL carries its exit code: 0007h is a normal end with code
    // 7.
    code = call21(m, fn(0x4D)).ax;
    EXPECT_EQ(call21(m, fn(0x62)).bx, s.psp);
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_NE(child_psp, 0);
  EXPECT_GT(during.size(), before.size());
  EXPECT_EQ(after, before);
  EXPECT_EQ(code, 0x0007);
  EXPECT_EQ(host_descriptors_after, host_descriptors_before);  // the child's open file was closed
}

TEST_F(DosTest, ChildsInterruptHooksArePutBackAndReturnFromEntryEndsWithCodeZero) {
  const FarPtr hook{0x9000, 0x0010};
  FarPtr int24_before, int24_after, int23_after;
  std::uint16_t code = 0xFFFF;
  add_program("HOOKER", [&](Machine& m, const ProcessStart&) {
    m.install_code(hook, "child hook", [](Machine&, Regs&) {});
    Regs r = fn(0x25, 0x24);
    r.ds = hook.segment;
    r.dx = hook.offset;
    call21(m, r);
    // DS:DX still points at the hook, so changing AL alone sends INT 23h there too. The body then
    // returns without calling 4Ch, which must count as an end with code 0.
    r.set_al(0x23);
    call21(m, r);
  });
  boot([&](Machine& m, const ProcessStart& s) {
    shrink_to(m, s, 0x100);
    int24_before = m.vector(0x24);
    EXPECT_FALSE(exec(m, s, "HOOKER.COM", "").cf());
    int24_after = m.vector(0x24);
    int23_after = m.vector(0x23);
    code = call21(m, fn(0x4D)).ax;
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_EQ(int24_after, int24_before);
  EXPECT_NE(int23_after, hook);
  EXPECT_EQ(code, 0);
}

TEST_F(DosTest, ExecRefusesUnknownProgramsAndProgramsTooBigForTheLargestBlock) {
  Regs unknown, too_big;
  // A000h paragraphs of 16 bytes are 640 KB, more than can be free beside the first process. The
  // refusal is error 8, not enough memory, against error 2 for a name that is not found.
  add_program("HUGE", [](Machine&, const ProcessStart&) {}, 0xA000);
  boot([&](Machine& m, const ProcessStart& s) {
    shrink_to(m, s, 0x100);
    unknown = exec(m, s, "NOSUCH", "");
    too_big = exec(m, s, "HUGE", "");
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_TRUE(unknown.cf());
  EXPECT_EQ(unknown.ax, 2);
  EXPECT_TRUE(too_big.cf());
  EXPECT_EQ(too_big.ax, 8);
}

TEST_F(DosTest, KeepProcessLeavesItsBlockResidentAndItsContextReturnsFromTheCall) {
  FiberId kept_context = 0;
  std::uint16_t kept_psp = 0, code = 0;
  bool keep_returned = false;
  std::vector<MemoryBlock> after_keep;
  add_program("TSR", [&](Machine& m, const ProcessStart& s) {
    kept_psp = s.psp;
    kept_context = m.current_fiber();
    shrink_to(m, s, 0x100);
    Regs extra = fn(0x48);  // a second block, which a resident program keeps too
    extra.bx = 0x10;
    EXPECT_FALSE(call21(m, extra).cf());
    Regs keep = fn(0x31, 3);
    keep.dx = 0x40;
    // EXEC returns to the parent while this fiber stays suspended inside function 31h; the call
    // comes back here when the parent switches to kept_context.
    const Regs back = call21(m, keep);
    keep_returned = true;
    EXPECT_FALSE(back.cf());
    for (;;) m.halt();  // stays parked here, as a pop-up would
  });
  boot([&](Machine& m, const ProcessStart& s) {
    shrink_to(m, s, 0x100);
    EXPECT_FALSE(exec(m, s, "TSR", "").cf());
    code = call21(m, fn(0x4D)).ax;
    // Recorded before the switch, so the list shows what function 31h itself left allocated.
    after_keep = dos().arena().blocks();
    EXPECT_EQ(call21(m, fn(0x62)).bx, s.psp);
    EXPECT_FALSE(keep_returned);
    m.switch_to(kept_context);  // what a resident program's pop-up does
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  // AH = 3 marks a program that stayed resident, and AL = 3 is the code it passed to function 31h.
  EXPECT_EQ(code, 0x0303);
  EXPECT_TRUE(keep_returned);
  const auto owned = [&](std::uint16_t owner) {
    std::vector<std::uint16_t> sizes;
    for (const MemoryBlock& b : after_keep)
      if (b.owner == owner) sizes.push_back(b.paragraphs);
    return sizes;
  };
  // Environment, the process block cut to 40h paragraphs, and the extra block of 10h.
  const auto sizes = owned(kept_psp);
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), 0x40), sizes.end());
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), 0x10), sizes.end());
  // The call to 31h was left half way and finished much later on another fiber's switch, yet the
  // InDOS count must balance.
  EXPECT_EQ(dos().indos(), 0);
}

TEST_F(DosTest, EndingAResidentProcessAgainStopsTheMachine) {
  FiberId kept_context = 0;
  add_program("TSR", [&](Machine& m, const ProcessStart& s) {
    kept_context = m.current_fiber();
    Regs keep = fn(0x31);
    keep.dx = 0x40;
    call21(m, keep);
    // Woken later with its own process current, it ends again: no parent waits for it.
    Regs set = fn(0x50);
    // After the switch the first process is still the current one, so without this call 4Ch would
    // try to end that process instead of the resident one.
    set.bx = s.psp;
    call21(m, set);
    call21(m, fn(0x4C));
  });
  boot([&](Machine& m, const ProcessStart& s) {
    shrink_to(m, s, 0x100);
    exec(m, s, "TSR", "");
    m.switch_to(kept_context);
    for (;;) m.halt();
  });
  EXPECT_NE(fault_.find("no parent waits"), std::string::npos) << fault_;
}

TEST_F(DosTest, CtrlCEndsAChildButTheFirstProcessReadsOn) {
  std::uint16_t child_code = 0xFFFF;
  std::uint8_t first_read = 0;
  bool child_went_on = false;
  add_program("READER", [&](Machine& m, const ProcessStart&) {
    call21(m, fn(0x01));
    child_went_on = true;
  });
  boot([&](Machine& m, const ProcessStart& s) {
    shrink_to(m, s, 0x100);
    // Returns once Ctrl-C has ended the child inside its read; the first process then goes on to
    // its own read and waits there.
    exec(m, s, "READER", "");
    child_code = call21(m, fn(0x4D)).ax;
    first_read = call21(m, fn(0x01)).al();
    for (;;) m.halt();
  });
  const auto ctrl_c = [this] {
    const std::uint8_t keys[] = {0x1D, 0x2E, 0xAE, 0x9D};  // Ctrl down, C, C up, Ctrl up
    machine().push_scan_codes(keys);
    run();
  };
  ctrl_c();
  EXPECT_FALSE(child_went_on);
  // AH = 1 marks an end by Ctrl-C, with 0 as the exit code in AL.
  EXPECT_EQ(child_code, 0x0100);
  ctrl_c();  // the first process is not ended: it still waits for a key
  EXPECT_EQ(first_read, 0);
  type_keys({0x1E});
  EXPECT_EQ(first_read, 'a');
  EXPECT_EQ(fault_, "");
}

}  // namespace
}  // namespace quillbox::platform::dos::testing
