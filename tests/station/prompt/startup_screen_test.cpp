// QX started at the prompt: the install banner, where later output goes, the start-up tune, the
// swapping preparation, a second copy, and a first sleep that fails.
#include <gtest/gtest.h>

#include "station/prompt/prompt_station.h"

namespace quillbox::program::testing {
namespace {

constexpr std::uint8_t kGreen = 10, kLightRed = 12, kLightCyan = 11, kMagenta = 5, kYellow = 14, kWhite = 15;

struct BannerRow {
  std::string text;                 // 40 code page 437 bytes from column 41
  std::vector<std::uint8_t> attrs;  // one per cell
  void put(int column, const std::string& s, std::uint8_t attr) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      text[column - 41 + i] = s[i];
      attrs[column - 41 + i] = attr;
    }
  }
};

// The banner as it must stand, built cell by cell from the table of rows, columns and colours.
std::vector<BannerRow> expected_banner(const std::string& hot_key, int hot_key_column) {
  const std::string horizontal(38, '\xCD');
  std::vector<BannerRow> rows;
  rows.push_back({"\xC9" + horizontal + "\xBB", std::vector<std::uint8_t>(40, kGreen)});
  for (int i = 0; i < 3; ++i) rows.push_back({"\xBA" + std::string(38, ' ') + "\xBA", std::vector<std::uint8_t>(40, kGreen)});
  rows.push_back({"\xC8" + horizontal + "\xBC", std::vector<std::uint8_t>(40, kGreen)});
  rows[0].put(43, "Vennard", kWhite);
  rows[1].put(54, "Quillbox 1.22", kLightRed);
  rows[2].put(46, "Your PopUp LAN Message System", kLightCyan);
  rows[3].put(hot_key_column, "Activate by pressing ", kMagenta);
  rows[3].put(hot_key_column + 21, hot_key, kYellow);
  return rows;
}

void expect_banner(const PromptStation& s, const std::string& hot_key, int hot_key_column) {
  const auto rows = expected_banner(hot_key, hot_key_column);
  for (int r = 1; r <= 5; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    EXPECT_EQ(s.text(r, 41, 40), rows[r - 1].text);
    for (int c = 41; c <= 80; ++c) EXPECT_EQ(s.attribute(r, c), rows[r - 1].attrs[c - 41]) << "column " << c;
  }
}

TEST(InstallBanner, ShowsTheHotKeyAsNormalisedWordsCentredOnRowFour) {
  struct Case {
    const char* modifier;
    const char* key;
    const char* shown;
    int column;
  };
  const Case cases[] = {
      {"ALT", "F1", "ALT/F1", 48},   // L 28: 47.5 goes to the even 48
      {"ctr", "f12", "CTR/F12", 47},
      {"Alt", "f3", "ALT/F3", 48},
      {"ctr", "x", "CTR/x", 48},     // L 27: 48
      {"Shf", "Q", "SHF/Q", 48},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    PromptStation s;
    s.put_file("QX.CFG", configuration_file(c.modifier, c.key));
    s.boot();
    s.command("QX");
    expect_banner(s, c.shown, c.column);
  }
}

TEST(InstallBanner, WordsLongerThanSixteenAreShownWholeAndWrapPastColumnEighty) {
  struct Case {
    std::string modifier, key;
    int column;  // where "Activate by pressing " starts on row 4
  };
  const Case cases[] = {
      {"ALTERNATEANDSHIFT", "FUNCTIONKEYTWELVE", 33},  // L 57
      {std::string(100, 'X'), "q", 1},                  // centring would start before column 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modifier);
    PromptStation s;
    s.put_file("QX.CFG", configuration_file(c.modifier, c.key));
    s.boot();
    s.command("QX");
    const std::string shown = "Activate by pressing " + c.modifier + "/" + c.key;
    const int on_row_four = 81 - c.column;
    EXPECT_EQ(s.text(4, c.column, on_row_four) + s.text(5, 1, static_cast<int>(shown.size()) - on_row_four), shown);
    EXPECT_EQ(s.attribute(5, 1), kYellow);
  }
}

TEST(InstallBanner, LeavesTheLeftHalfAndLaterRowsAsTheyWere) {
  PromptStation s;
  s.put_file("QX.CFG", configuration_file("ALT", "F1"));
  const std::string line(79, '#');
  s.put_file("FILL.TXT", line + "\r\n" + line + "\r\n" + line + "\r\n\x1A");
  s.boot();
  s.command("TYPE FILL.TXT");
  s.command("QX");
  for (int r = 2; r <= 4; ++r) EXPECT_EQ(s.text(r, 1, 40), std::string(40, '#')) << "row " << r;
  EXPECT_EQ(s.text(1, 1, 40), "C:\\>TYPE FILL.TXT" + std::string(23, ' '));
  EXPECT_EQ(s.trimmed_row(6), "C:\\>QX");
  expect_banner(s, "ALT/F1", 48);
  // The empty line is printed at row 20, so output after the banner starts at row 21; the
  // interpreter follows every command with a blank line, which takes that row.
  for (int r = 7; r <= 21; ++r) EXPECT_EQ(s.trimmed_row(r), "") << "row " << r;
  EXPECT_EQ(s.trimmed_row(22), "C:\\>");
  EXPECT_EQ(s.harness().cursor().row, 22);
}

TEST(Startup, StaysResidentAndASecondCopyOnlySaysSo) {
  PromptStation s;
  s.put_file("QX.CFG", configuration_file("ALT", "F1"));
  s.boot();
  const long before = s.free_bytes();
  s.command("QX");
  const long resident = s.free_bytes();
  EXPECT_LT(resident, before - 8 * 1024) << "the kernel's resident part stays";
  EXPECT_GT(resident, before - 16 * 1024) << "and only about 9 KB of it";

  s.command("CLS");
  s.command("QX");
  EXPECT_EQ(s.trimmed_row(1), "Quillbox is already memory resident!");
  EXPECT_EQ(s.last_row_with("Activate by pressing"), 0) << "no banner from the second copy";
  EXPECT_EQ(s.free_bytes(), resident);
}

TEST(Startup, TunePlaysUnlessSwitchedOffAndAWaitingKeyStopsItAfterOneSweep) {
  const auto divisors_while_starting = [](const std::string& tune, bool key_waiting) {
    PromptStation s;
    s.put_file("QX.CFG", configuration_file("ALT", "F1", tune));
    s.boot();
    s.harness().type("QX");
    s.harness().take_speaker_log();
    // Enter and a key behind it reach the keyboard together: the key waits in the buffer.
    std::vector<std::uint8_t> codes = {0x1C, 0x9C};
    if (key_waiting) codes.insert(codes.end(), {0x1E, 0x9E});  // 'a'
    s.machine().push_scan_codes(codes);
    s.run();
    // Each sweep is followed by a poll for a key, which idles the machine until the next tick.
    s.harness().ticks(20);
    int divisors = 0, sweeps = 0;
    for (const auto& e : s.harness().take_speaker_log()) {
      if (e.kind == platform::SpeakerEvent::Kind::Divisor) ++divisors;
      if (e.kind == platform::SpeakerEvent::Kind::Gate && (e.value & 3) == 3) ++sweeps;
    }
    if (key_waiting) {
      EXPECT_EQ(s.trimmed_row(22), "C:\\>") << "the key that stopped the tune is used up";
    }
    return std::pair{divisors, sweeps};
  };
  EXPECT_EQ(divisors_while_starting("N", false), std::pair(0, 0));
  EXPECT_EQ(divisors_while_starting("n", false).second, 0);
  EXPECT_EQ(divisors_while_starting("y", false).second, 15);
  EXPECT_EQ(divisors_while_starting("x", false).second, 15);
  EXPECT_EQ(divisors_while_starting("", false).second, 15);
  EXPECT_EQ(divisors_while_starting("Y", true).second, 1);
}

TEST(Startup, WithoutSwappingTheErrorLineStandsOnRowTwentyOneAndTheProgramStaysResident) {
  auto settings = PromptStation::default_settings();
  settings.ems_pages = 0;
  PromptStation s(settings);
  s.put_file("QX.CFG", configuration_file("ALT", "F1", "N", "C:\\NOSUCH"));
  s.boot();
  const long before = s.free_bytes();
  s.command("CLS");
  s.command("QX");
  EXPECT_EQ(s.trimmed_row(21), "Error initializing Disk-Swapping");
  EXPECT_EQ(s.attribute(21, 1), kWhite) << "printed in the colours the banner left";
  EXPECT_EQ(s.trimmed_row(23), "C:\\>");
  EXPECT_LT(s.free_bytes(), before - 16 * 1024) << "resident whole, without swapping";
}

TEST(Startup, DiskSwappingIsPreparedWithoutExpandedMemory) {
  auto settings = PromptStation::default_settings();
  settings.ems_pages = 0;
  PromptStation s(settings);
  s.put_file("QX.CFG", configuration_file("ALT", "F1", "N", "C:\\"));
  s.boot();
  s.command("QX");
  EXPECT_EQ(s.last_row_with("Error initializing"), 0);
  s.command("DIR");
  // The swap files are named when disk swapping is prepared, before QX sets its own prefix.
  EXPECT_NE(s.last_row_with("SR00 "), 0);
  EXPECT_NE(s.last_row_with("SR01 "), 0);
  EXPECT_EQ(s.last_row_with("QX00"), 0);
}

TEST(Startup, WithExpandedMemoryTheSwapDirectoryIsNotUsed) {
  PromptStation s;  // expanded memory present
  s.put_file("QX.CFG", configuration_file("ALT", "F1", "N", "C:\\NOSUCH"));
  s.boot();
  s.command("QX");
  EXPECT_EQ(s.last_row_with("Error initializing"), 0);
  s.command("DIR");
  EXPECT_EQ(s.last_row_with("SR00"), 0) << "no swap files";
}

TEST(Startup, AHotKeyOfMaskAndCodeZeroEndsWithTheStayResError) {
  PromptStation s;
  s.put_file("QX.CFG", configuration_file("xyz", "F1"));
  s.boot();
  const long before = s.free_bytes();
  s.command("CLS");
  s.command("QX");
  EXPECT_EQ(s.trimmed_row(21), "Stay-Res Error 8 ..Aborting.");
  EXPECT_EQ(s.attribute(21, 1), 0x2E) << "yellow on green";
  EXPECT_EQ(s.free_bytes(), before) << "nothing resident";
  s.command("QX");
  EXPECT_EQ(s.last_row_with("already memory resident"), 0);
}

}  // namespace
}  // namespace quillbox::program::testing
