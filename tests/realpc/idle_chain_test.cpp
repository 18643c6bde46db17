// QX.EXE on the virtual PC's x86 core passes DOS's idle interrupt on: a handler that was on INT
// 28h before QX.EXE went resident keeps being called, about once a tick, while DOS waits for a
// key at the prompt with QX.EXE asleep over it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixtures/test_pc.h"
#include "fixtures/test_shell.h"
#include "pc/interrupts.h"
#include "realpc/dosbox/dosbox_session.h"

namespace quillbox::realpc_test {
namespace {

namespace fs = std::filesystem;

// The intra-application area of the BIOS data segment: nothing on this PC uses it.
constexpr platform::FarPtr kCountingHandler{0x0000, 0x04F0};
constexpr int kIdleTicks = 100;

TEST(QxExeIdleChain, AHandlerFoundOnTheIdleInterruptIsReachedWhileQxSleepsAtThePrompt) {
  if (std::string(QX_EXE).empty()) GTEST_SKIP() << "QX.EXE is not built (nasm or a 16-bit g++ missing)";
  test::ScratchDirectory scratch{"qx-idle-chain"};
  fs::create_directories(scratch.path / "c");
  fs::create_directories(scratch.path / "s");
  fs::copy_file(QX_EXE, scratch.path / "c" / "QXD.EXE");  // QX would start the station's own program
  std::ofstream(scratch.path / "c" / "QX.CFG", std::ios::binary) << kBobsConfiguration;
  platform::MachineSettings settings;
  settings.drives['C'] = scratch.path / "c";
  settings.drives['S'] = scratch.path / "s";
  quillbox::testing::TestPc pc(settings, quillbox::testing::test_shell_programs());
  pc.boot();

  // DOS's own idle handler does nothing, so the one put in front of it only counts.
  int calls = 0;
  pc.machine().install_code(kCountingHandler, "counting idle handler", [&calls](platform::Machine&, platform::Regs&) { ++calls; });
  pc.machine().set_vector(pc::interrupt::kIdle, kCountingHandler);
  pc.command("QXD");
  pc.ticks(300);  // past the kernel's settle countdown
  ASSERT_NE(pc.machine().vector(pc::interrupt::kIdle).linear(), kCountingHandler.linear()) << "QX.EXE did not hook INT 28h";

  const int before = calls;
  pc.ticks(kIdleTicks);
  EXPECT_GE(calls - before, kIdleTicks / 2) << "the idle interrupt stopped reaching the handler QX.EXE found";
}

}  // namespace
}  // namespace quillbox::realpc_test
