// A long headless script runs in constant memory: the process's resident memory once the
// 2,000th pop-up (hot key, form, Esc) is over and once the 20,000th is, in the same run, differ
// by no more than a small margin. What a script asks for is printed as it goes, and the speaker
// log nobody prints keeps only its newest events.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "startup/message_station.h"
#include "station/headless/script_runner.h"

namespace quillbox::station {
namespace {

using testing::TempDirectory;

// An unoptimised build runs about twenty-five times slower: a tenth of the pop-ups there.
#ifdef __OPTIMIZE__
constexpr int kPopups = 20000;
#else
constexpr int kPopups = 2000;
#endif
constexpr int kFirstSample = kPopups / 10;
constexpr long kMarginKilobytes = 1024;

long resident_kilobytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The script's output, with the resident memory noted at the end of every screen it prints.
class SamplingOutput : public std::streambuf {
 public:
  std::string text;
  std::vector<long> kilobytes;

 protected:
  int overflow(int c) override {
    if (c == EOF) return 0;
    text.push_back(static_cast<char>(c));
    if (text.ends_with("\n--\n")) kilobytes.push_back(resident_kilobytes());
    return c;
  }
};

// QX resident from AUTOEXEC.BAT on drive C:, with Alt+Q as its hot key.
void prepare_drive_c(const std::filesystem::path& c) {
  std::ofstream(c / "QX.CFG", std::ios::binary) << "C:\\\r\nS:\\\r\n1\r\n4\r\nALICE\r\nalt\r\nq\r\nn\r\n\x1A";
  std::ofstream(c / "AUTOEXEC.BAT", std::ios::binary) << "QX\r\n";
}

TEST(ScriptMemory, TwentyThousandPopUpsRunInConstantMemory) {
  TempDirectory c, s;
  prepare_drive_c(c.path);
  std::string script = "ticks 10\n";
  for (int n = 1; n <= kPopups; ++n) {
    script += "key alt+q\nticks 2\n";
    if (n == kFirstSample || n == kPopups) script += "screen\n";
    script += "key esc\nticks 2\n";
  }
  StationOptions options;
  options.settings.drives['C'] = c.path;
  options.settings.drives['S'] = s.path;
  std::istringstream in(script);
  script.clear();
  script.shrink_to_fit();
  SamplingOutput sampled;
  std::ostream out(&sampled);
  std::ostringstream errors;
  ASSERT_EQ(run_script(in, options, out, errors), kScriptOk) << errors.str();

  ASSERT_EQ(sampled.kilobytes.size(), 2u);
  std::size_t forms = 0;
  for (std::size_t at = 0; (at = sampled.text.find("Send message to:", at)) != std::string::npos; ++at) ++forms;
  EXPECT_EQ(forms, 2u) << "the form was up at both samples";
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "resident memory not compared: AddressSanitizer keeps freed blocks in quarantine";
#endif
  const long growth = sampled.kilobytes[1] - sampled.kilobytes[0];
  std::printf("[ figures  ] resident memory after %d pop-ups %ld KB, after %d %ld KB\n", kFirstSample,
              sampled.kilobytes[0], kPopups, sampled.kilobytes[1]);
  EXPECT_LE(growth, kMarginKilobytes);
}

}  // namespace
}  // namespace quillbox::station
