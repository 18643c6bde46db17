// The bare machine: dispatch through the vector table, the PIC's rules, execution contexts and
// virtual time, with tiny handlers standing in for a BIOS.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "pc/ports.h"
#include "platform/machine.h"

namespace quillbox::platform {
namespace {

// Small handlers installed at fixed addresses take the place of a BIOS, and the tests watch how
// interrupts, ports and contexts reach them. A context given to power_on() runs when the host
// drives the machine with run_until_idle() or advance_ticks(), and control comes back when the
// context returns kHostFiber or has nothing left to do but halt. Handlers append to a shared
// trace, whose order and length show which interrupts were delivered.
constexpr FarPtr kHandler{0xF000, 0x0100};
constexpr FarPtr kIrq0Handler{0xF000, 0x0200};
constexpr FarPtr kIrq1Handler{0xF000, 0x0300};

struct BareMachine : ::testing::Test {
  Machine m{MachineSettings{}};
  std::vector<std::string> trace;

  void install_irq_handlers(bool eoi_irq0 = true) {
    m.install_code(kIrq0Handler, "irq0", [this, eoi_irq0](Machine& mm, Regs&) {
      trace.push_back("irq0");
      if (eoi_irq0) mm.out(kPicCommandPort, kNonSpecificEoi);
    });
    m.install_code(kIrq1Handler, "irq1", [this](Machine& mm, Regs&) {
      trace.push_back("irq1:" + hex(mm.in(kKeyboardDataPort), 2));
      mm.out(kPicCommandPort, kNonSpecificEoi);
    });
    // IRQ 0 and IRQ 1 arrive through vectors 08h and 09h.
    m.set_vector(0x08, kIrq0Handler);
    m.set_vector(0x09, kIrq1Handler);
  }
  // A context that enables interrupts and then idles for ever, as a DOS prompt waiting for a key.
  void power_on_idle_loop() {
    m.power_on([this]() -> FiberId {
      m.sti();
      // An interrupt ends a halt, so the loop is what puts the context back to waiting.
      for (;;) m.halt();
    });
  }
};

TEST_F(BareMachine, VectorToMissingCodeStopsWithReportNamingVectorAndAddress) {
  // No code is installed at 1234:5678, so the INT has nothing to run.
  m.set_vector(0x21, FarPtr{0x1234, 0x5678});
  m.power_on([this]() -> FiberId {
    Regs r;
    m.int_(0x21, r);
    return kHostFiber;
  });
  try {
    m.run_until_idle();
    FAIL() << "no fault reported";
  } catch (const MachineFault& f) {
    EXPECT_NE(std::string(f.what()).find("INT 21h"), std::string::npos) << f.what();
    EXPECT_NE(std::string(f.what()).find("1234:5678"), std::string::npos) << f.what();
  }
  EXPECT_TRUE(m.stopped());
  // A stopped machine stays stopped: running it again throws instead of going on.
  EXPECT_THROW(m.run_until_idle(), MachineFault);
}

TEST_F(BareMachine, InterruptReturnsResultsAndRestoresCallersInterruptFlag) {
  m.install_code(kHandler, "answer", [](Machine& mm, Regs& r) {
    EXPECT_FALSE(mm.interrupts_enabled());  // INT clears IF
    r.ax = 0x4242;
    r.set_cf(true);
  });
  m.set_vector(0x60, kHandler);
  m.power_on([this]() -> FiberId {
    // Interrupts must be on before the INT; otherwise the check after it could not tell a restored
    // flag from one left clear.
    m.sti();
    Regs r;
    m.int_(0x60, r);
    EXPECT_EQ(r.ax, 0x4242);
    EXPECT_TRUE(r.cf());
    EXPECT_TRUE(m.interrupts_enabled());
    return kHostFiber;
  });
  m.run_until_idle();
  EXPECT_FALSE(m.stopped()) << m.fault_report();
}

// DOS's INT 25h returns with the caller's flags still on the stack, and int_() hands that word
// back so that the caller can see it.
TEST_F(BareMachine, FlagsLeftOnStackConventionIsVisibleToCaller) {
  m.install_code(kHandler, "absread", [](Machine& mm, Regs& r) {
    r.set_cf(false);
    mm.leave_flags_on_stack();
  });
  m.set_vector(0x25, kHandler);
  std::optional<std::uint16_t> left;
  m.power_on([&]() -> FiberId {
    m.sti();
    Regs r;
    left = m.int_(0x25, r).flags_left_on_stack;
    return kHostFiber;
  });
  m.run_until_idle();
  ASSERT_TRUE(left.has_value());
  // The word is the flags from before the INT, so IF is set in it although the handler ran with
  // interrupts off.
  EXPECT_TRUE(*left & kFlagInterrupt);
}

TEST_F(BareMachine, MaskedIrqIsHeldAndDeliveredOnUnmask) {
  install_irq_handlers();
  m.pic().write(kPicDataPort, 0xFF);
  power_on_idle_loop();
  m.advance_ticks(3);
  EXPECT_TRUE(trace.empty());
  // Bit 0 is IRQ 0, requested but held while the mask is FFh.
  EXPECT_EQ(m.pic().requests() & 1, 1);
  m.power_on([this]() -> FiberId {  // a second context that unmasks, then idles
    m.sti();
    // FEh clears only mask bit 0, which lets the waiting timer request through.
    m.out(kPicDataPort, 0xFE);
    for (;;) m.halt();
  });
  m.run_until_idle();
  ASSERT_EQ(trace.size(), 1u);  // one request latched, however many ticks passed
  EXPECT_EQ(trace[0], "irq0");
}

TEST_F(BareMachine, IrqWithoutEoiBlocksLowerPriorityLines) {
  install_irq_handlers(/*eoi_irq0=*/false);
  m.pic().write(kPicDataPort, 0xFC);
  power_on_idle_loop();
  m.advance_ticks(1);
  m.push_scan_codes(std::vector<std::uint8_t>{0x1E});
  m.run_until_idle();
  // The 1Eh byte has been pushed, yet no irq1 entry appears.
  EXPECT_EQ(trace, (std::vector<std::string>{"irq0"}));
  EXPECT_EQ(m.pic().in_service() & 1, 1);
  m.pic().write(kPicCommandPort, kNonSpecificEoi);  // the missing EOI, from the host
  m.run_until_idle();
  m.advance_ticks(0);
  m.push_scan_codes(std::vector<std::uint8_t>{0x9E});
  m.run_until_idle();
  EXPECT_EQ(trace.back(), "irq1:9E");
}

// Each byte needs its own interrupt, and the handler reads the port and sends the EOI before the
// next one, so four bytes leave four entries in order.
TEST_F(BareMachine, KeyboardBytesArriveOneIrqEach) {
  install_irq_handlers();
  m.pic().write(kPicDataPort, 0xFC);
  power_on_idle_loop();
  m.push_scan_codes(std::vector<std::uint8_t>{0x2A, 0x1E, 0x9E, 0xAA});
  m.run_until_idle();
  EXPECT_EQ(trace, (std::vector<std::string>{"irq1:2A", "irq1:1E", "irq1:9E", "irq1:AA"}));
}

TEST_F(BareMachine, ContextsSwitchExplicitlyAndOneRunsAtATime) {
  std::vector<int> order;
  // The first context captures this by reference; spawn() fills in the real id before
  // run_until_idle() lets that context use it.
  FiberId second = 0;
  m.power_on([&]() -> FiberId {
    order.push_back(1);
    m.switch_to(second);
    order.push_back(3);
    return kHostFiber;
  });
  second = m.spawn("second", [&]() -> FiberId {
    order.push_back(2);
    return 1;  // back to the first context
  });
  m.run_until_idle();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(BareMachine, PortNobodyDecodesStopsTheMachine) {
  // Nothing is attached at port 2F8h, so the write is a fault rather than being ignored.
  m.power_on([this]() -> FiberId {
    m.out(0x2F8, 1);
    return kHostFiber;
  });
  EXPECT_THROW(m.run_until_idle(), MachineFault);
  EXPECT_NE(m.fault_report().find("02F8h"), std::string::npos);
}

// The CRT status port walks through display and retrace reads; a driver that claims the port
// answers for it from then on.
TEST_F(BareMachine, TheCrtStatusPortFollowsTheRetraceUntilADriverClaimsIt) {
  std::string bits;
  for (int i = 0; i < 8; ++i) bits += (m.in(kColourStatusPort) & 1) != 0 ? 'R' : '-';
  // Bit 0 is clear for five reads, set for two and clear again, so a program waiting for either
  // edge gets out of its loop.
  EXPECT_EQ(bits, "-----RR-");
  m.attach_port(kColourStatusPort, [] { return std::uint8_t{0x55}; }, [](std::uint8_t) {});
  EXPECT_EQ(m.in(kColourStatusPort), 0x55);
}

// The CRT controller sits at the adapter's ports: its index register picks one of 32 data
// registers, each keeping what was written to it; the other adapter's ports are not decoded.
TEST(CrtController, KeepsItsRegistersAtTheAdaptersPortsOnly) {
  struct Case {
    Adapter adapter;
    std::uint16_t crtc, other;
  };
  for (const Case c : {Case{Adapter::Vga, pc::port::kColourCrtBase, pc::port::kMonoCrtBase},
                       Case{Adapter::Mda, pc::port::kMonoCrtBase, pc::port::kColourCrtBase}}) {
    SCOPED_TRACE(hex(c.crtc, 4));
    MachineSettings settings;
    settings.adapter = c.adapter;
    Machine m{settings};
    const auto data = static_cast<std::uint16_t>(c.crtc + 1);
    m.out(c.crtc, 0x0E);
    m.out(data, 0x07);
    m.out(c.crtc, 0x2F);  // the index has five bits: register 0Fh
    m.out(data, 0x30);
    m.out(c.crtc, 0x0E);
    EXPECT_EQ(m.in(data), 0x07);
    m.out(c.crtc, 0x0F);
    EXPECT_EQ(m.in(c.crtc), 0x0F);
    EXPECT_EQ(m.in(data), 0x30);
    m.power_on([&m, &c]() -> FiberId {
      m.out(c.other, 0x0E);
      return kHostFiber;
    });
    EXPECT_THROW(m.run_until_idle(), MachineFault);
  }
}

// The printer answers its own ports until a driver claims one; the claimer then gets its reads
// and writes, and the printer none.
TEST_F(BareMachine, ThePrinterPortsAnswerUntilADriverClaimsThem) {
  EXPECT_EQ(m.in(kPrinterStatusPort) & 0x80, 0x80);  // not busy
  m.out(kPrinterDataPort, 0x41);
  EXPECT_EQ(m.in(kPrinterDataPort), 0x41);
  std::vector<std::uint8_t> claimed;
  m.attach_port(kPrinterDataPort, [] { return std::uint8_t{0x55}; }, [&claimed](std::uint8_t v) { claimed.push_back(v); });
  m.out(kPrinterDataPort, 0x42);
  EXPECT_EQ(m.in(kPrinterDataPort), 0x55);
  EXPECT_EQ(claimed, (std::vector<std::uint8_t>{0x42}));
}

// Code once called and then removed is gone for the next call, however often it was called.
TEST_F(BareMachine, ACallToRemovedCodeStopsTheMachine) {
  constexpr std::uint8_t kVector = 0x60;
  m.set_vector(kVector, kHandler);
  int calls = 0;
  m.install_code(kHandler, "handler", [&calls](Machine&, Regs&) { ++calls; });
  m.power_on([this]() -> FiberId {
    Regs r;
    m.int_(kVector, r);
    m.int_(kVector, r);
    m.remove_code(kHandler);
    m.int_(kVector, r);
    return kHostFiber;
  });
  EXPECT_THROW(m.run_until_idle(), MachineFault);
  EXPECT_EQ(calls, 2);
  EXPECT_NE(m.fault_report().find("no code is installed"), std::string::npos);
}

TEST_F(BareMachine, IdleMachinePassesTenThousandTicksQuickly) {
  install_irq_handlers();
  m.pic().write(kPicDataPort, 0xFC);
  power_on_idle_loop();
  const auto t0 = std::chrono::steady_clock::now();
  m.advance_ticks(10000);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(m.ticks(), 10000u);
  // One entry per tick shows that no timer interrupt was lost or merged; the elapsed time is only
  // recorded and has no limit here.
  EXPECT_EQ(trace.size(), 10000u);
  RecordProperty("seconds_for_10000_idle_ticks", std::to_string(seconds));
  std::printf("10000 idle ticks took %.3f s\n", seconds);
}

}  // namespace
}  // namespace quillbox::platform

namespace quillbox::platform {
namespace {

TEST_F(BareMachine, HookChainingWithItsOwnRegistersKeepsItsCallersInterruptFlag) {
  constexpr FarPtr kPrevious{0xF000, 0x0400};
  m.install_code(kPrevious, "previous", [](Machine&, Regs& r) { r.set_cf(true); });
  // The hook passes its own Regs on, so the carry set by the previous handler lands in the
  // registers its caller gets back.
  m.install_code(kHandler, "hook", [](Machine& mm, Regs& r) { mm.call_far(kPrevious, r); });
  m.set_vector(0x61, kHandler);
  bool if_after = false, cf_after = false;
  m.power_on([&]() -> FiberId {
    m.sti();
    Regs r;
    m.int_(0x61, r);
    if_after = m.interrupts_enabled();
    cf_after = r.cf();
    return kHostFiber;
  });
  m.run_until_idle();
  // The hook runs with interrupts off, and chaining must not leave the caller in that state.
  EXPECT_TRUE(if_after);
  EXPECT_TRUE(cf_after);  // the chained handler's result reaches the caller
}

// A handler may take itself out of the machine, or put another in its place, and still finish
// its call with everything it holds; the machine then runs what is installed.
TEST_F(BareMachine, AHandlerThatRemovesOrReplacesItselfFinishesItsCall) {
  constexpr std::uint8_t kVector = 0x60;
  m.set_vector(kVector, kHandler);
  const std::vector<std::string> words(64, "kept");  // held by the handler, checked after it went
  m.install_code(kHandler, "one-shot", [this, words](Machine& mm, Regs& r) {
    mm.install_code(kHandler, "second", [this](Machine&, Regs&) { trace.push_back("second"); });
    mm.int_(kVector, r);  // the new one, while this one still runs
    mm.remove_code(kHandler);
    trace.push_back("first, still holding " + words.back());
  });
  m.power_on([this]() -> FiberId {
    Regs r;
    m.int_(kVector, r);
    m.install_code(kHandler, "third", [this](Machine& mm, Regs&) {
      mm.remove_code(kHandler);
      trace.push_back("third");
    });
    m.int_(kVector, r);
    return kHostFiber;
  });
  m.run_until_idle();
  EXPECT_EQ(trace, (std::vector<std::string>{"second", "first, still holding kept", "third"}));
  EXPECT_FALSE(m.has_code(kHandler));
}

// Runs `code` (then INC CX, INC CX, IRET) as x86 code, from CX = kFirstCx, on a machine of its
// own with IRQ 0 raised after `raise_after` of its instructions, or at once and held masked when
// `masked`; the CX that each IRQ 0 found (one the native code after it takes finds another CX).
constexpr std::uint16_t kFirstCx = 0x10;

std::vector<std::uint16_t> cx_at_timer_interrupts(std::vector<std::uint8_t> code, std::uint64_t raise_after,
                                                  bool interrupts_on, bool masked) {
  constexpr FarPtr kCode{0x1000, 0};
  constexpr std::uint16_t kStackSegment = 0x2000;
  Machine machine{MachineSettings{}};
  std::vector<std::uint16_t> seen;
  machine.install_code(kIrq0Handler, "irq0", [&seen](Machine& mm, Regs& r) {
    seen.push_back(r.cx);
    mm.out(kPicCommandPort, kNonSpecificEoi);
  });
  machine.set_vector(0x08, kIrq0Handler);
  machine.pic().write(kPicDataPort, masked ? 0xFF : 0xFE);
  code.insert(code.end(), {0x41, 0x41, 0xCF});
  for (std::size_t i = 0; i < code.size(); ++i) machine.memory().write8(kCode.segment, static_cast<std::uint16_t>(i), code[i]);
  machine.power_on([&]() -> FiberId {
    if (interrupts_on) machine.sti();
    Regs r;
    r.ax = kStackSegment;
    r.ss = kStackSegment;
    r.sp = 0x100;
    r.cx = kFirstCx;
    if (masked) machine.pic().raise(0);
    else machine.core().raise_irq_at(machine.core().instructions() + raise_after, 0);
    machine.core().call(kCode, r);
    for (;;) machine.halt();
  });
  machine.run_until_idle();
  return seen;
}

// x86 code takes no interrupt right after MOV SS or POP SS (the next instruction may be the one
// that loads SP), nor right after an STI that sets IF: an IRQ raised after such an instruction
// comes one instruction later, after the first INC CX; after any other, before it.
TEST(X86Interrupts, NoneComesRightAfterALoadOfSsOrAnStiThatSetsIf) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> code;
    std::uint64_t raise_after;  // instructions of the code
    bool interrupts_on;
    std::uint16_t incs_before;  // the INC CX that ran before the interrupt came
  };
  const Case cases[] = {
      {"MOV SS, AX", {0x8E, 0xD0}, 1, true, 1},
      {"POP SS", {0x16, 0x17}, 2, true, 1},
      {"STI", {0xFB}, 1, false, 1},
      {"NOP", {0x90}, 1, true, 0},
      {"PUSH SS", {0x16, 0x17}, 1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cx_at_timer_interrupts(c.code, c.raise_after, c.interrupts_on, false),
              std::vector<std::uint16_t>{static_cast<std::uint16_t>(kFirstCx + c.incs_before)});
  }
}

// A request the PIC held comes right after the OUT that unmasks it, before the next instruction.
TEST(X86Interrupts, AHeldRequestComesRightAfterTheOutThatUnmasksIt) {
  const std::vector<std::uint8_t> unmask_irq0 = {0xB0, 0xFE, 0xE6, 0x21};  // MOV AL, 0FEh; OUT 21h, AL
  EXPECT_EQ(cx_at_timer_interrupts(unmask_irq0, 0, true, true), std::vector<std::uint16_t>{kFirstCx});
}

}  // namespace
}  // namespace quillbox::platform
