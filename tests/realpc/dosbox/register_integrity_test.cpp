// QX's interrupt entries in DOSBox leave the interrupted program's registers as they were:
// REGCHK.COM keeps patterns in every 32-bit general register, ESP's upper half, ES, FS and GS
// while QX's timer and keyboard handlers run over it and pop-ups come and go over it (Esc, and
// a note sent with F10), with expanded memory and with disk swapping; and again with FASTTMR.COM
// running the timer at 2 kHz below QX, so that QX's handlers run 110 times as often.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "realpc/dosbox/dosbox_note.h"
#include "realpc/dosbox/dosbox_session.h"

namespace quillbox::realpc_test {
namespace {

struct IntegrityCase {
  const char* name;
  bool expanded_memory;
  bool fast_timer;
};
void PrintTo(const IntegrityCase& c, std::ostream* out) { *out << c.name; }

class RegistersUnderQx : public ::testing::TestWithParam<IntegrityCase> {
 protected:
  void SetUp() override {
    if (const auto missing = missing_dosbox_tools()) GTEST_SKIP() << *missing;
    if (std::string(QX_EXE).empty()) GTEST_SKIP() << "QX.EXE is not built (nasm or a 16-bit g++ missing)";
    std::ofstream(configuration_, std::ios::binary) << kBobsConfiguration;
  }

  test::ScratchDirectory scratch_{"qx-cfg"};
  fs::path configuration_ = scratch_.path / "QX.CFG";
};

TEST_P(RegistersUnderQx, EveryRegisterKeepsItsValueWhileHandlersAndPopUpsRunOverTheProgram) {
  const IntegrityCase& c = GetParam();
  std::vector<std::string> autoexec;
  if (c.fast_timer) autoexec.push_back("FASTTMR");
  autoexec.insert(autoexec.end(), {"QX", "REGCHK"});
  DosBoxSession dos({QX_EXE, REGCHK_COM, FASTTMR_COM, configuration_}, autoexec, {}, DosBoxMachine{c.expanded_memory, {}});
  ASSERT_TRUE(dos.wait_for_file("REGRUN.TXT")) << "REGCHK did not start";

  EXPECT_TRUE(pop_up_and_leave(dos)) << "no pop-up, or Esc did not end it";
  EXPECT_TRUE(pop_up_and_send(dos, "CAROL", "Dave Smith")) << "no note in S:\\CAROL.MSG";
  EXPECT_TRUE(pop_up_and_leave(dos)) << "no pop-up, or Esc did not end it";
  dos.key("F11");  // REGCHK ends
  ASSERT_TRUE(dos.wait_for_file("REGCHK.TXT")) << "REGCHK did not end";

  const std::string report = dos.read_file("REGCHK.TXT");
  std::printf("REGCHK with %s: %s\n", c.name, report.c_str());
  std::smatch m;
  ASSERT_TRUE(std::regex_match(report, m, std::regex("loops ([0-9A-F]{8}) changes ([0-9A-F]{8}) first (...) found ([0-9A-F]{8})")))
      << report;
  EXPECT_GT(std::stoul(m[1].str(), nullptr, 16), 0u) << report;
  EXPECT_EQ(m[2].str(), "00000000") << "REGCHK found a register changed: " << report;
}

INSTANTIATE_TEST_SUITE_P(SwapMediaAndTimers, RegistersUnderQx,
                         ::testing::Values(IntegrityCase{"ExpandedMemory", true, false}, IntegrityCase{"DiskSwapping", false, false},
                                           IntegrityCase{"ExpandedMemoryFastTimer", true, true},
                                           IntegrityCase{"DiskSwappingFastTimer", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillbox::realpc_test
