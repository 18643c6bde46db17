// DOS programs from drive C: on the x86 core: .COM and MZ images loaded by EXEC, their output
// and return codes, interrupt hooks that chain to native DOS, the timer interrupt delivered
// into running code (and raised after a chosen instruction), and a resident program's handler
// called later from native code.
#include "dos_test_support.h"

namespace quillbox::platform::dos::testing {
namespace {

constexpr std::uint16_t kEndedNormally = 0x00;
constexpr std::uint16_t kEndedResident = 0x03;

class X86ProgramTest : public DosTest {
 protected:
  void SetUp() override {
    if (std::string(DOS_TEST_PROGRAMS).empty()) GTEST_SKIP() << "the test programs need nasm";
  }
  // Puts the built program `file` on drive C:.
  void put_on_c(const std::string& file) {
    std::filesystem::copy_file(std::filesystem::path(DOS_TEST_PROGRAMS) / file, drive_c() / file,
                               std::filesystem::copy_options::overwrite_existing);
  }
  // Boots a parent that runs `name` with EXEC and then `after`; returns 4Dh's word (AH how the
  // child ended, AL its code) through `code`.
  void run_child(const std::string& name, std::uint16_t& code, const std::function<void(Machine&)>& after = {}) {
    boot([&, name, after](Machine& m, const ProcessStart& s) {
      shrink_to(m, s, 0x100);
      const Regs r = exec(m, s, name, "");
      EXPECT_FALSE(r.cf()) << "EXEC error " << r.ax;
      code = call21(m, fn(0x4D)).ax;
      if (after) after(m);
      for (;;) m.halt();
    });
  }
};

TEST_F(X86ProgramTest, ProgramsFromTheDriveRunPrintAndEndWithTheirReturnCodes) {
  struct Case {
    const char* file;
    const char* command;
    const char* shown;
    int times_shown;
    std::uint16_t code;
  };
  const Case cases[] = {
      {"HELLO.COM", "HELLO", "HELLO FROM A COM FILE", 1, 42},      // 09h, 4Ch
      {"RELOC.EXE", "reloc.exe", "RELOCATED", 1, 7},               // a segment fix-up
      {"CHAIN.COM", "C:\\CHAIN", "CHAINED", 2, kEndedNormally},  // RET to INT 20h
      {"FLAGS.COM", "FLAGS", "386 OR LATER", 1, kEndedNormally},   // FLAGS bits 12-15 as a 386's
      {"MOVS.COM", "MOVS", "MOVES HELD", 1, kEndedNormally},     // REP MOVS: bytes, SI, DI, CX as a 386's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    put_on_c(c.file);
    std::uint16_t code = 0xFFFF;
    run_child(c.command, code);
    EXPECT_EQ(fault_, "");
    EXPECT_EQ(code, c.code);
    const std::string screen = screen_text(machine());
    int shown = 0;
    for (auto at = screen.find(c.shown); at != std::string::npos; at = screen.find(c.shown, at + 1)) ++shown;
    EXPECT_EQ(shown, c.times_shown) << screen;
    pc_.reset();
  }
}

TEST_F(X86ProgramTest, HookOnDosCountsThePassedCallsAndPutsTheVectorBack) {
  put_on_c("CHAIN.COM");
  std::uint16_t code = 0xFFFF;
  FarPtr before, after;
  boot([&](Machine& m, const ProcessStart& s) {
    shrink_to(m, s, 0x100);
    before = m.vector(0x21);
    EXPECT_FALSE(exec(m, s, "CHAIN", "").cf());
    after = m.vector(0x21);
    code = call21(m, fn(0x4D)).ax;
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_EQ(code, kEndedNormally);
  EXPECT_EQ(after, before);
  // Two prints passed through the hook: its answer to 99h, printed as a digit on the row after.
  const std::string screen = screen_text(machine());
  constexpr std::size_t kRow = 81;  // 80 columns and the line end
  EXPECT_EQ(screen.substr(0, 7) + screen.substr(kRow, 7) + screen.substr(2 * kRow, 2), "CHAINEDCHAINED2 ") << screen;
}

// Waiting in HLT, or in a loop that never halts: the ticks the host grants reach the handler.
TEST_F(X86ProgramTest, TimerInterruptsReachTheHandlerOfARunningProgram) {
  put_on_c("TICKS.COM");
  for (const char* tail : {"", " S"}) {
    SCOPED_TRACE(tail);
    std::uint16_t code = 0xFFFF;
    boot([&, tail](Machine& m, const ProcessStart& s) {
      m.set_host_turn_check([] { return true; });  // a loop that never halts comes back to the host
      shrink_to(m, s, 0x100);
      EXPECT_FALSE(exec(m, s, "TICKS", tail).cf());
      code = call21(m, fn(0x4D)).ax;
      for (;;) m.halt();
    });
    EXPECT_EQ(code, 0xFFFF);  // still waiting: no time has passed
    for (int i = 0; i < 5 && code == 0xFFFF; ++i) advance(1);
    EXPECT_EQ(fault_, "");
    EXPECT_EQ(code, 5);
    pc_.reset();
  }
}

// Two keys typed at once through a hook that reads port 60h before the BIOS does: the next byte
// waits until the interrupt of the last one has ended, so the BIOS reads what the hook read.
TEST_F(X86ProgramTest, HandlersChainedOnTheKeyboardInterruptAllReadTheSameByte) {
  put_on_c("KEYHOOK.COM");
  std::uint16_t code = 0xFFFF;
  run_child("KEYHOOK", code);
  constexpr std::uint8_t kA = 0x1E, kB = 0x30;
  type_keys({kA, kB});
  EXPECT_EQ(fault_, "");
  EXPECT_EQ(code, kB);
}

// A HLT of a resident keyboard handler's poll inside DOS's wait for a key waits for nothing but a
// key, as the built-in service's idle poll does, so the host may sleep through it; a HLT after
// the handler called on to the BIOS, or one that waits for ticks, does not, and the host keeps the
// clock's pace for it.
TEST_F(X86ProgramTest, AHaltInDosLookForAKeyIsAnIdleWaitForAKeyAndOneForTicksIsNot) {
  put_on_c("KEYPOLL.COM");
  put_on_c("TICKS.COM");
  std::uint16_t code = 0xFFFF;
  boot([&](Machine& m, const ProcessStart& s) {
    shrink_to(m, s, 0x100);
    EXPECT_FALSE(exec(m, s, "KEYPOLL", " N").cf());
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_FALSE(machine().idle_for_key());
  pc_.reset();

  run_child("KEYPOLL", code);
  EXPECT_TRUE(machine().idle_for_key());
  advance(1);  // the tick ends the HLT; the next look halts the same way
  EXPECT_TRUE(machine().idle_for_key());
  constexpr std::uint8_t kA = 0x1E;
  type_keys({kA});
  EXPECT_EQ(fault_, "");
  EXPECT_EQ(code, 'a');
  pc_.reset();

  run_child("TICKS", code);
  EXPECT_EQ(fault_, "");
  EXPECT_FALSE(machine().idle_for_key());
}

// An interrupt raised at an instruction count comes right after that instruction: STEPS.COM
// reports how many of its 200 INC CX in a row had run when its timer handler was reached.
TEST_F(X86ProgramTest, InterruptRaisedAtAnInstructionCountComesRightAfterThatInstruction) {
  put_on_c("STEPS.COM");
  constexpr std::uint16_t kNoneCame = 0xFF;
  std::uint64_t ran = 0;
  const auto steps_seen = [&](std::optional<std::uint64_t> raise_after) {
    std::uint16_t code = 0xFFFF;
    boot([&](Machine& m, const ProcessStart& s) {
      shrink_to(m, s, 0x100);
      if (raise_after) m.core().raise_irq_at(*raise_after, 0);
      EXPECT_FALSE(exec(m, s, "STEPS", "").cf());
      code = call21(m, fn(0x4D)).ax;
      ran = m.core().instructions();
      for (;;) m.halt();
    });
    EXPECT_EQ(fault_, "");
    pc_.reset();
    return static_cast<int>(code & 0xFF);
  };
  ASSERT_EQ(steps_seen(std::nullopt), kNoneCame);
  const std::uint64_t inside_the_incs = ran - 100;  // the program ends a few instructions after them
  const int seen = steps_seen(inside_the_incs);
  ASSERT_GT(seen, 0);
  ASSERT_LT(seen, 200);
  for (const int later : {-60, -1, 1, 2, 45}) {
    SCOPED_TRACE(later);
    EXPECT_EQ(steps_seen(inside_the_incs + later), seen + later);
  }
}

TEST_F(X86ProgramTest, ResidentProgramsHandlerRunsWhenNativeCodeCallsItsVector) {
  put_on_c("RESIDENT.COM");
  std::uint16_t code = 0xFFFF;
  std::vector<std::uint16_t> answers;
  bool resident_block_kept = false;
  run_child("RESIDENT", code, [&](Machine& m) {
    const FarPtr handler = m.vector(0x61);
    for (const auto& block : dos().arena().blocks())
      if (block.owner == handler.segment && block.segment == handler.segment) resident_block_kept = true;
    for (int i = 0; i < 2; ++i) {
      Regs r;
      m.int_(0x61, r);
      answers.push_back(r.ax);
    }
  });
  EXPECT_EQ(fault_, "");
  EXPECT_EQ(code, (kEndedResident << 8) | 3);
  EXPECT_TRUE(resident_block_kept);
  EXPECT_EQ(answers, (std::vector<std::uint16_t>{1, 2}));
}

TEST_F(X86ProgramTest, PortsOfX86CodeGoThroughTheMachinesPortBus) {
  put_on_c("PORTS.COM");
  std::uint16_t code = 0xFFFF;
  run_child("PORTS", code);
  EXPECT_NE(fault_.find("IN from port 00E7h, which no device decodes"), std::string::npos) << fault_;
  EXPECT_EQ(code, 0xFFFF);
}

TEST_F(X86ProgramTest, ACoprocessorInstructionStopsTheMachineWithAReport) {
  put_on_c("FPU.COM");
  std::uint16_t code = 0xFFFF;
  run_child("FPU", code);
  EXPECT_NE(fault_.find("the x86 core has no coprocessor: x87 instruction DBh at "), std::string::npos) << fault_;
  EXPECT_EQ(code, 0xFFFF) << "the program ran on";
}

// The CRT counts stores outside a retrace as snow: x86 code's stores reach it as native ones do.
TEST_F(X86ProgramTest, StoresOfX86CodeToTextMemoryAreSeenByTheCrt) {
  put_on_c("STORE.COM");
  std::uint16_t code = 0xFFFF;
  std::uint64_t snow = 0;
  boot([&](Machine& m, const ProcessStart& s) {
    shrink_to(m, s, 0x100);
    m.crt().reset_snow();
    EXPECT_FALSE(exec(m, s, "STORE", "").cf());
    snow = m.crt().snow();
    code = call21(m, fn(0x4D)).ax;
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(screen_text(machine()).substr(0, 3), "XXX");
  EXPECT_GT(snow, 0u);
}

TEST_F(X86ProgramTest, ExecOfAMissingProgramFailsWithFileNotFound) {
  std::uint16_t error = 0;
  boot([&](Machine& m, const ProcessStart& s) {
    shrink_to(m, s, 0x100);
    const Regs r = exec(m, s, "NOWHERE", "");
    EXPECT_TRUE(r.cf());
    error = r.ax;
    for (;;) m.halt();
  });
  EXPECT_EQ(error, 2);
}

}  // namespace
}  // namespace quillbox::platform::dos::testing
