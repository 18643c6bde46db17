// The mouse driver through INT 33h: reset, handler exchange read-back and state save/restore,
// the calls a resident program uses to park a foreground program's handler around a pop-up.
#include <gtest/gtest.h>

#include <functional>

#include "platform/mouse/mouse_driver.h"

namespace quillbox::platform {
namespace {

constexpr std::uint16_t kBufferSegment = 0x3000;

struct MouseMachine : ::testing::Test {
  Machine m{MachineSettings{}};
  MouseDriver mouse{m};

  void run(std::function<void()> body) {
    m.power_on([body = std::move(body)]() -> FiberId {
      body();
      return kHostFiber;
    });
    m.run_until_idle();
    ASSERT_FALSE(m.stopped()) << m.fault_report();
  }
  Regs mouse_call(std::uint16_t function, std::uint16_t cx = 0, FarPtr esdx = {}) {
    Regs r;
    r.ax = function;
    r.cx = cx;
    r.es = esdx.segment;
    r.dx = esdx.offset;
    m.int_(kMouseVector, r);
    return r;
  }
  // Exchanges `handler` in and gives back what was there.
  std::pair<FarPtr, std::uint16_t> exchange(FarPtr handler, std::uint16_t mask) {
    Regs r = mouse_call(0x14, mask, handler);
    return {FarPtr{r.es, r.dx}, r.cx};
  }
};

TEST_F(MouseMachine, ResetReportsDriverAndButtons) {
  run([&] {
    Regs r = mouse_call(0x00);
    EXPECT_EQ(r.ax, 0xFFFF);
    EXPECT_EQ(r.bx, 2);
    EXPECT_EQ(mouse_call(0x15).bx, 600);
  });
}

TEST_F(MouseMachine, ExchangeReturnsThePreviousHandlerAndMask) {
  run([&] {
    const FarPtr app{0x1234, 0x0056}, null_handler{0x0800, 0x0010};
    exchange(app, 0x0006);
    auto [old, mask] = exchange(null_handler, 0x1F);
    EXPECT_EQ(old, app);
    EXPECT_EQ(mask, 0x0006);
    auto [back, back_mask] = exchange(old, mask);  // reading without changing
    EXPECT_EQ(back, null_handler);
    EXPECT_EQ(back_mask, 0x1F);
    EXPECT_EQ(exchange(old, mask).first, app);
  });
}

TEST_F(MouseMachine, RestoreStateBringsBackTheSavedHandler) {
  run([&] {
    const FarPtr app{0x1234, 0x0056};
    const FarPtr buffer{kBufferSegment, 0x0010};
    m.memory().fill(kBufferSegment, 0, 0x300, 0xEE);
    exchange(app, 0x0002);
    mouse_call(0x16, 0, buffer);
    EXPECT_EQ(m.memory().read8(kBufferSegment, 0x0010 + 600), 0xEE);  // nothing past 600 bytes
    mouse_call(0x00);  // the reset disables the handler
    auto [after_reset, mask_after_reset] = exchange(FarPtr{}, 0);
    EXPECT_EQ(after_reset, app);
    EXPECT_EQ(mask_after_reset, 0);
    mouse_call(0x17, 0, buffer);
    auto [restored, mask] = exchange(FarPtr{}, 0);
    EXPECT_EQ(restored, app);
    EXPECT_EQ(mask, 0x0002);
  });
}

TEST_F(MouseMachine, UnprovidedFunctionStopsTheMachine) {
  m.power_on([&]() -> FiberId {
    mouse_call(0x0C);
    return kHostFiber;
  });
  EXPECT_THROW(m.run_until_idle(), MachineFault);
  EXPECT_NE(m.fault_report().find("mouse"), std::string::npos);
}

}  // namespace
}  // namespace quillbox::platform
