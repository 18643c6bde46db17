// The processor check our DOS programs make first, in DOSBox (which emulates a 386 or later
// only): CPUCHK.COM runs the same check with the processor's own FLAGS, and with a stand-in for
// the step that writes and reads back FLAGS that gives bits 12-15 as an 8086 and as a 286 keep
// them. Below a 386 the program says why, ends with exit code 1 and leaves no memory taken.
// (DOSBox opens a redirection's file before IF decides, so the exit code is shown by a COPY.)
#include <gtest/gtest.h>

#include <fstream>

#include "realpc/dosbox/dosbox_session.h"
#include "realpc/resident_size.h"

namespace quillbox::realpc_test {
namespace {

constexpr char kRefusal[] = "This program needs a 386 or later processor.\r\n";

TEST(ProcessorCheckInDosBox, RefusesAn8086AndA286AndLetsA386On) {
  if (const auto missing = missing_dosbox_tools()) GTEST_SKIP() << *missing;
  if (std::string(CPUCHK_COM).empty()) GTEST_SKIP() << "the DOS tools are not built (nasm missing)";
  DosBoxSession dos({CPUCHK_COM}, {"CPUCHK > OWN.TXT", "IF ERRORLEVEL 1 COPY OWN.TXT OWNEXIT.TXT", "MEM > MEM0.TXT",
                                   "CPUCHK 8086 > 8086.TXT", "IF ERRORLEVEL 1 COPY 8086.TXT 8086EXIT.TXT",
                                   "CPUCHK 286 > 286.TXT", "IF ERRORLEVEL 1 COPY 286.TXT 286EXIT.TXT", "MEM > MEM1.TXT"});
  ASSERT_TRUE(dos.wait_until_ready());
  EXPECT_EQ(dos.read_file("OWN.TXT"), "386 or later\r\n");
  EXPECT_FALSE(fs::exists(dos.drive_c() / "OWNEXIT.TXT"));
  for (const std::string processor : {"8086", "286"}) {
    SCOPED_TRACE(processor);
    EXPECT_EQ(dos.read_file(processor + ".TXT"), kRefusal);
    EXPECT_TRUE(fs::exists(dos.drive_c() / (processor + "EXIT.TXT")));
  }
  const auto before_kb = free_conventional_kb(dos.read_file("MEM0.TXT"));
  ASSERT_TRUE(before_kb);
  EXPECT_EQ(free_conventional_kb(dos.read_file("MEM1.TXT")), before_kb);
}

}  // namespace
}  // namespace quillbox::realpc_test
