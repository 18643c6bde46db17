// A critical error in the middle of the program's file routines on a real PC (DOSBox, with
// FAILDISK.COM making every write to S: one): the append that fails puts the message file's end
// back, writing its end-of-file mark through the transfer header while the critical-error trap
// is armed. The trap answers and the send fails with a result code, the file as it was.
#include <gtest/gtest.h>

#include <fstream>

#include "realpc/dosbox/dosbox_session.h"

namespace quillbox::realpc_test {
namespace {

TEST(CriticalErrorInDosBox, AWriteFailingWhileTheTransferHeaderIsInUseEndsInAResultCode) {
  if (const auto missing = missing_dosbox_tools()) GTEST_SKIP() << *missing;
  if (std::string(DELCHK_EXE).empty() || std::string(FAILDISK_COM).empty()) GTEST_SKIP() << "DELCHK.EXE is not built";
  test::ScratchDirectory shared{"qx-shared"};
  const std::string old_bytes = std::string(80, ' ') + "\r\n\x1A";
  std::ofstream(shared.path / "CAROL.MSG", std::ios::binary) << old_bytes;
  DosBoxSession dos({DELCHK_EXE, FAILDISK_COM}, {"FAILDISK", "DELCHK"}, shared.path);
  ASSERT_TRUE(dos.wait_until_ready()) << "DOSBox did not come back from DELCHK";
  // DELCHK's mark for a result of critical error n is 'A' + n: FAILDISK's is 2, not ready.
  EXPECT_EQ(dos.read_file("DELCHK.TXT"), "C") << "the send did not end in the critical error's result";
  std::ifstream in(shared.path / "CAROL.MSG", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), old_bytes);
}

}  // namespace
}  // namespace quillbox::realpc_test
