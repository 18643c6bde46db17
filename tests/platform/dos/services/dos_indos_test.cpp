// InDOS, the DOS idle interrupt during console input, and the machine stop for a DOS call that
// a real DOS would not survive.
#include "platform/dos_test_support.h"

namespace quillbox::platform::dos::testing {
namespace {

// Boots small programs that hook interrupts and call DOS from inside those hooks, to settle when a
// nested call is allowed and when it stops the machine. Program bodies and hooks write into locals
// of the test, which are checked after boot returns, so what they capture by reference must
// outlive the run. Where no fault is expected, fault_ stays empty; where the machine must stop,
// the report's text is searched.
constexpr FarPtr kHook{0x9000, 0x0200};

std::uint8_t indos_now(const Machine& m) {
  return m.memory().read8(Dos::indos_address().segment, Dos::indos_address().offset);
}

// Gives each vector its own 16-byte slot above kHook, so two hooks in one test don't share an
// entry point: INT 13h lands at 9000:0330, INT 28h at 9000:0480.
void hook(Machine& m, std::uint8_t vector, std::function<void(Machine&, Regs&)> body) {
  hook_vector(m, vector, FarPtr{kHook.segment, static_cast<std::uint16_t>(kHook.offset + vector * 16)}, std::move(body));
}

TEST_F(DosTest, InDosIsRaisedForTheLengthOfEveryCallAndItsAddressComesFrom34h) {
  write_host_file(drive_c() / "A.TXT", "a");
  FarPtr reported;
  std::vector<std::uint8_t> during_disk_access;
  std::uint8_t between_calls = 0xFF;
  boot([&](Machine& m, const ProcessStart& s) {
    const Regs r = call21(m, fn(0x34));
    reported = FarPtr{r.es, r.bx};
    // Installed after the 34h call, so the two samples expected below come from the open and the
    // one-byte read.
    hook(m, 0x13, [&](Machine& mm, Regs&) { during_disk_access.push_back(indos_now(mm)); });
    const Regs h = open_file(m, s, "A.TXT", 0);
    between_calls = indos_now(m);
    read_text(m, s, h.ax, 1);
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_EQ(reported, Dos::indos_address());
  EXPECT_EQ(Dos::critical_error_flag_address().offset + 1, reported.offset);
  EXPECT_EQ(during_disk_access, (std::vector<std::uint8_t>{1, 1}));
  EXPECT_EQ(between_calls, 0);
}

TEST_F(DosTest, ConsoleInputCallsTheIdleInterruptWhereFileFunctionsMayBeUsed) {
  write_host_file(drive_c() / "A.TXT", "a");
  int idle_calls = 0;
  std::uint8_t indos_in_idle = 0xFF;
  bool opened_from_idle = false;
  std::uint8_t key = 0;
  boot([&](Machine& m, const ProcessStart& s) {
    hook(m, 0x28, [&](Machine& mm, Regs&) {
      ++idle_calls;
      indos_in_idle = indos_now(mm);
      // Later idle calls skip the open, as the wait for a key may raise INT 28h more than once.
      if (idle_calls == 1) {  // as an idle pop-up would: a file function from inside INT 28h
        const Regs h = open_file(mm, s, "A.TXT", 0);
        opened_from_idle = !h.cf();
        if (opened_from_idle) close_handle(mm, h.ax);
      }
    });
    key = call21(m, fn(0x08)).al();
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_GE(idle_calls, 1);
  EXPECT_EQ(indos_in_idle, 1);
  EXPECT_TRUE(opened_from_idle);
  // Still zero: boot came back with the program waiting inside function 08h, and the nested open
  // and close did not end that wait.
  EXPECT_EQ(key, 0);
  type_keys({0x1E});  // 'a'
  EXPECT_EQ(key, 'a');
  EXPECT_EQ(fault_, "");
}

TEST_F(DosTest, UnsafeReentryStopsTheMachineWithAReport) {
  struct Case {
    const char* what;
    std::function<void(Machine&, const ProcessStart&)> body;
    const char* report_holds;
  };
  const Case cases[] = {
      {"character function from INT 28h",
       [](Machine& m, const ProcessStart&) {
         hook(m, 0x28, [](Machine& mm, Regs&) { call21(mm, fn(0x0B)); });
         call21(m, fn(0x08));
       },
       "function 0Bh"},
      {"any function from the timer while DOS is busy",
       [](Machine& m, const ProcessStart& s) {
         hook(m, 0x08, [](Machine& mm, Regs&) {
           // The guard matters: a tick that finds InDOS at 0 would make an ordinary call and prove
           // nothing. Here the tick has to land while function 3Fh is reading from BUSY$.
           if (indos_now(mm) != 0) call21(mm, fn(0x30));
         });
         const Regs h = open_file(m, s, "BUSY$", 0);
         read_text(m, s, h.ax, 5);
       },
       "function 30h called while DOS is busy (InDOS 1, calls in progress: 3Fh)"},
      {"a file function from a critical-error handler",
       [this](Machine& m, const ProcessStart& s) {
         // Capturing s by reference works because the handler runs inside create_file below, while
         // s is still in scope.
         m.install_code(kHook, "bad INT 24h", [&s](Machine& mm, Regs& r) {
           open_file(mm, s, "X.TXT", 0);
           r.set_al(3);
         });
         set_vector(m, 0x24, kHook);
         dos().set_fault('C', FaultKind::NotReady);
         create_file(m, s, "X.TXT");
       },
       "critical-error handler"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc_.reset();
    // A report left from the case before could satisfy the "DOS re-entered" check that all cases
    // share.
    fault_.clear();
    programs_ = ProgramRegistry{};
    boot(c.body);
    // A case that depends on a timer tick may not have faulted by the time boot returns, so the
    // clock is moved on.
    if (fault_.empty()) advance(10);
    EXPECT_NE(fault_.find(c.report_holds), std::string::npos) << fault_;
    EXPECT_NE(fault_.find("DOS re-entered"), std::string::npos) << fault_;
  }
}

TEST_F(DosTest, CriticalErrorHandlerMayUseTheSafeFunctions) {
  std::uint8_t major = 0;
  Regs created;
  boot([&](Machine& m, const ProcessStart& s) {
    m.install_code(kHook, "INT 24h asking the version", [&major](Machine& mm, Regs& r) {
      major = call21(mm, fn(0x30)).al();
      // AL = 3 tells DOS to fail the call, which is why create_file returns with carry set. The 3
      // expected in major is separate: it is the DOS version from function 30h.
      r.set_al(3);
    });
    set_vector(m, 0x24, kHook);
    dos().set_fault('C', FaultKind::NotReady);
    created = create_file(m, s, "X.TXT");
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_EQ(major, 3);
  EXPECT_TRUE(created.cf());
}

}  // namespace
}  // namespace quillbox::platform::dos::testing
