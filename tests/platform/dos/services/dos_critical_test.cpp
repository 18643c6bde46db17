// Drive faults surfacing as critical errors: what INT 24h is given, how its answer is honoured,
// and DOS's own handler asking the user.
#include "platform/dos_test_support.h"

namespace quillbox::platform::dos::testing {
namespace {

// Sets faults on drive C: and checks what the running program, the INT 24h handler and the host
// file each see of them. A test either hooks its own handler through hook_critical_error, which
// fills a SeenByHandler and gives a fixed answer, or leaves DOS's handler to ask on the screen.
// The fault has to be set after the setup calls that should succeed, since it applies from then
// on. The program stores its results in locals of the test and halts for good, and the
// expectations run after boot returns.
constexpr FarPtr kOwnHandler{0x9000, 0x0100};

// The starting FFh and FFFFh are values no test expects, so a handler that never ran cannot pass
// for one that saw an InDOS flag of 0 or error code 0 in DI.
struct SeenByHandler {
  int calls = 0;
  std::uint8_t ah = 0, al = 0, indos = 0xFF, critical_flag = 0;
  std::uint16_t di = 0xFFFF;
};

// Installs a critical-error handler that records what DOS passed and answers `answer`.
void hook_critical_error(Machine& m, SeenByHandler& seen, std::uint8_t answer, std::function<void()> on_call = {}) {
  // The record is captured by reference and must outlive the calls, while the answer and the
  // callback are copied because they end with this function. Hooking again reuses the same
  // address, and the retry test counts on the later handler taking over.
  m.install_code(kOwnHandler, "test INT 24h", [&seen, answer, on_call](Machine& mm, Regs& r) {
    ++seen.calls;
    seen.ah = r.ah();
    seen.al = r.al();
    seen.di = r.di;
    seen.indos = mm.memory().read8(Dos::indos_address().segment, Dos::indos_address().offset);
    seen.critical_flag = mm.memory().read8(Dos::critical_error_flag_address().segment,
                                           Dos::critical_error_flag_address().offset);
    // Runs before the answer is given, so a fault cleared here is already gone when DOS acts on a
    // retry.
    if (on_call) on_call();
    r.set_al(answer);
  });
  set_vector(m, 0x24, kOwnHandler);
}

TEST_F(DosTest, NotReadyDriveReachesOwnHandlerAndFailGivesTheCallerAnErrorWithoutPrompt) {
  write_host_file(drive_c() / "A.TXT", "text");
  SeenByHandler seen;
  Regs opened;
  boot([&](Machine& m, const ProcessStart& s) {
    hook_critical_error(m, seen, 3);
    dos().set_fault('C', FaultKind::NotReady);
    opened = open_file(m, s, "A.TXT", 0);
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_TRUE(opened.cf());
  EXPECT_EQ(opened.ax, 83);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.di, 2);                 // drive not ready
  EXPECT_EQ(seen.al, 2);                 // drive C:
  EXPECT_EQ(seen.ah & 0x80, 0);          // a disk, not a character device
  EXPECT_EQ(seen.ah & 0x01, 0);          // reading
  EXPECT_EQ(seen.ah & 0x38, 0x38);       // fail, retry and ignore allowed
  EXPECT_EQ(seen.critical_flag, 1);
  EXPECT_EQ(seen.indos, 0);              // lowered while the handler runs
  EXPECT_EQ(dos().critical_error_flag(), 0);
  EXPECT_EQ(screen_text(machine()).find("Abort"), std::string::npos);
}

TEST_F(DosTest, RetryAfterTheFaultIsClearedSucceedsAndWriteProtectIsErrorZeroOnWrites) {
  SeenByHandler seen, write_seen;
  Regs created, written, read_back;
  boot([&](Machine& m, const ProcessStart& s) {
    // Answer 1 is retry. The callback lifts the fault during the first call, so the second attempt
    // goes through and the handler is counted once; without it the retry would meet the same fault
    // again.
    hook_critical_error(m, seen, 1, [&] { dos().set_fault('C', FaultKind::None); });
    dos().set_fault('C', FaultKind::NotReady);
    created = create_file(m, s, "R.TXT");
    hook_critical_error(m, write_seen, 3);
    dos().set_fault('C', FaultKind::WriteProtect);
    written = write_text(m, s, created.ax, "abc");
    read_back = open_file(m, s, "R.TXT", 0);  // reading a write-protected disk is fine
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_FALSE(created.cf());
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.ah & 0x01, 1);  // creating writes the directory
  EXPECT_TRUE(written.cf());
  EXPECT_EQ(written.ax, 83);
  EXPECT_EQ(write_seen.di, 0);
  EXPECT_EQ(write_seen.ah & 0x07, 0x07);  // writing, data area
  EXPECT_FALSE(read_back.cf());
}

TEST_F(DosTest, FullDiskWritesFewerBytesWithoutAnError) {
  Regs first, second;
  boot([&](Machine& m, const ProcessStart& s) {
    const Regs h = create_file(m, s, "FULL.TXT");
    // Leaves room for five more bytes. The first write takes four, and the second asks for four
    // but gets the one that is left, with carry clear, so a program must compare AX with its
    // count.
    dos().set_fault('C', FaultKind::FullAfter, 5);
    first = write_text(m, s, h.ax, "1234");
    second = write_text(m, s, h.ax, "5678");
    close_handle(m, h.ax);
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_FALSE(first.cf());
  EXPECT_EQ(first.ax, 4);
  EXPECT_FALSE(second.cf());
  EXPECT_EQ(second.ax, 1);
  EXPECT_EQ(host_file(drive_c() / "FULL.TXT"), "12345");
}

TEST_F(DosTest, FullDiskStillLetsAFileBeOverwrittenAndCut) {
  write_host_file(drive_c() / "OLD.TXT", "abcdefgh");
  Regs overwritten, cut;
  boot([&](Machine& m, const ProcessStart& s) {
    const Regs h = open_file(m, s, "OLD.TXT");
    // No new room at all. Three bytes written at offset 2 cover offsets 2 to 4 of the eight, and
    // the empty write then cuts the file at position 5, leaving abXYZ.
    dos().set_fault('C', FaultKind::FullAfter, 0);
    Regs seek = fn(0x42, 0);
    seek.bx = h.ax;
    seek.dx = 2;
    call21(m, seek);
    overwritten = write_text(m, s, h.ax, "XYZ");    // inside the file: no new room needed
    cut = write_text(m, s, h.ax, "");               // a write of nothing cuts at the position
    close_handle(m, h.ax);
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_EQ(overwritten.ax, 3);
  EXPECT_FALSE(cut.cf());
  EXPECT_EQ(host_file(drive_c() / "OLD.TXT"), "abXYZ");
}

TEST_F(DosTest, DefaultHandlerAsksAbortRetryFailAndHonoursTheKey) {
  write_host_file(drive_c() / "A.TXT", "text");
  Regs opened;
  bool returned = false;
  boot([&](Machine& m, const ProcessStart& s) {
    dos().set_fault('C', FaultKind::NotReady);
    opened = open_file(m, s, "A.TXT", 0);
    // Reached only once the open has come back, so the flag tells a program still waiting at the
    // prompt from one that got its answer.
    returned = true;
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_FALSE(returned);  // waiting for the user's answer
  const std::string screen = screen_text(machine());
  EXPECT_NE(screen.find("Not ready reading drive C"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Abort, Retry, Fail?"), std::string::npos) << screen;
  type_keys({0x2D});  // 'x': not an answer, asked again
  EXPECT_FALSE(returned);
  type_keys({0x21});  // 'f'
  EXPECT_EQ(fault_, "");
  EXPECT_TRUE(returned);
  EXPECT_TRUE(opened.cf());
  EXPECT_EQ(opened.ax, 83);
}

TEST_F(DosTest, AbortEndsTheProcessWithTheCriticalErrorCode) {
  std::uint16_t code = 0;
  bool child_went_on = false;
  add_program("VICTIM", [&](Machine& m, const ProcessStart& s) {
    SeenByHandler seen;
    const Regs h = create_file(m, s, "V.TXT");
    EXPECT_FALSE(h.cf());
    hook_critical_error(m, seen, 2);
    dos().set_fault('C', FaultKind::WriteProtect);
    // The handler answers 2, abort, so the child ends inside this call and the next line must not
    // run.
    write_text(m, s, h.ax, "never");
    child_went_on = true;
  });
  boot([&](Machine& m, const ProcessStart& s) {
    // The program gives back memory beyond what it needs, because EXEC has to find a free block
    // for the child.
    shrink_to(m, s, 0x100);
    Regs exec = with_name(m, scratch(s, 0x180), "VICTIM", fn(0x4B, 0));
    // A zeroed parameter block of 14 bytes: environment segment 0 lets the child inherit its
    // parent's, and the three far pointers stay null.
    m.memory().fill(exec.ds, 0x100, 14, 0);
    exec.es = exec.ds;
    exec.bx = 0x100;
    call21(m, exec);
    code = call21(m, fn(0x4D)).ax;
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_FALSE(child_went_on);
  // Function 4Dh gives the way the child ended in AH and its exit code in AL; AH = 2 stands for a
  // critical error.
  EXPECT_EQ(code, 0x0200);
  EXPECT_EQ(dos().indos(), 0);
  EXPECT_EQ(dos().critical_error_flag(), 0);
}

}  // namespace
}  // namespace quillbox::platform::dos::testing
