// A message file and C:\QX.CFG as the host side reads them: records counted as they start,
// complete records in UTF-8, the configuration's items as the program's item reader splits them,
// and bare line feeds found and turned into DOS line ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "scratch_directory.h"
#include "station/watch/message_records.h"
#include "station/host/station_configuration.h"

namespace quillbox::station {
namespace {

std::string line(std::string s) {
  s.resize(47, ' ');
  return s + "\xBA\r\n";
}

// A record as a station writes it, `from` in its From line.
std::string record(const std::string& from) {
  return "\r\n\xC9" + std::string(46, '\xCD') + "\xBB\r\n" + line("\xBA    From: " + from) + "\xC8" +
         std::string(46, '\xCD') + "\xBC\r\n";
}
const std::string kEraseLine = std::string(80, ' ') + "\r\n";

TEST(MessageRecords, CountedFromTheirFirstBytesAndReadBackWhole) {
  const std::string part = "\r\n\xC9" + std::string(46, '\xCD');  // an append still under way
  struct Case {
    std::string file;
    std::size_t counted;
    std::vector<std::string> froms;  // of the complete records
  } cases[] = {
      {"", 0, {}},
      {"\x1A", 0, {}},
      {record("Ann") + "\x1A", 1, {"Ann"}},
      {record("Ann") + record("Ben") + "\x1A", 2, {"Ann", "Ben"}},
      {kEraseLine + "\x1A", 0, {}},
      {kEraseLine + record("Ann") + "\x1A", 1, {"Ann"}},
      {record("Ann") + part, 2, {"Ann"}},
      {record("Ann") + "\x1A" + record("stale"), 1, {"Ann"}},  // nothing after the end mark
      {part + record("Ben"), 2, {"Ben"}},                       // a record cut short and another
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.file.size()) + " bytes");
    EXPECT_EQ(count_records(c.file), c.counted);
    const auto records = complete_records(c.file);
    ASSERT_EQ(records.size(), c.froms.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      ASSERT_EQ(records[i].size(), 3u);
      EXPECT_EQ(records[i][1].substr(0, 11 + c.froms[i].size()), "\xBA    From: " + c.froms[i]);
    }
  }
}

TEST(MessageRecords, Utf8WithTheTypedCommaAndTheLineEnd) {
  const auto records = complete_records(record("Smith\xBF Joe") + "\x1A");
  ASSERT_EQ(records.size(), 1u);
  const std::string text = record_as_utf8(records[0]);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "╔" + [] {
    std::string s;
    for (int i = 0; i < 46; ++i) s += "═";
    return s;
  }() + "╗\n");
  EXPECT_NE(text.find("║    From: Smith, Joe"), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(record_as_utf8({"a"}, "\r\n"), "a\r\n");
}

TEST(StationConfiguration, ItemsSplitAsTheItemReaderDoes) {
  struct Case {
    std::string file;
    std::vector<std::string> items;
  } cases[] = {
      {"C:\\\r\nS:\\MSG\\\r\n1\r\n\x1A", {"C:\\", "S:\\MSG\\", "1"}},
      {"  C:\\ ,S:\\,1\r\n\x1A", {"C:\\", "S:\\", "1"}},
      {"C:\\\nS:\\\n1\n", {"C:\\S:\\1"}},  // a lone LF ends no item
      {"A\r\n\x1A" "B\r\n", {"A"}},
      {"A\r\n\r\nB\r\n", {"A", "", "B"}},
  };
  for (const auto& c : cases) EXPECT_EQ(configuration_items(c.file), c.items) << c.file;

  const auto cfg = parse_station_configuration("C:\\\r\nS:\\\r\n1\r\n0\r\nALICE\r\nALT\r\nQ\r\nY\r\n\x1A");
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->message_directory, "S:\\");
  EXPECT_EQ(cfg->user, "ALICE");
  EXPECT_FALSE(parse_station_configuration("C:\\\nS:\\\n1\n0\nALICE\n"));
}

TEST(StationConfiguration, BareLineFeedsAreFoundAndGetACarriageReturn) {
  struct Case {
    std::string file;
    bool bare;
    std::string converted;
  } cases[] = {
      {"A\r\nB\r\n\x1A", false, "A\r\nB\r\n\x1A"},
      {"A\nB\n\x1A", true, "A\r\nB\r\n\x1A"},
      {"A\r\nB\n", true, "A\r\nB\r\n"},
      {"\nA", true, "\r\nA"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_bare_line_feeds(c.file), c.bare) << c.file;
    EXPECT_EQ(with_dos_line_ends(c.file), c.converted) << c.file;
    EXPECT_FALSE(has_bare_line_feeds(with_dos_line_ends(c.file))) << c.file;
  }
}

// The host file behind a message directory, found as the PC's DOS finds it: case-insensitively,
// never above a drive's root, nothing on a drive that is not mapped.
TEST(StationConfiguration, MessageFilesResolveThroughTheStationsDrives) {
  namespace fs = std::filesystem;
  const test::ScratchDirectory scratch("qx-resolve");
  const fs::path& base = scratch.path;
  fs::create_directories(base / "c");
  fs::create_directories(base / "s" / "msg");
  std::ofstream(base / "s" / "msg" / "Bob.msg") << "x";
  const std::map<char, fs::path> drives = {{'C', base / "c"}, {'S', base / "s"}};
  struct Case {
    const char* directory;
    const char* name;
    std::optional<fs::path> host;
  } cases[] = {
      {"S:\\MSG\\", "BOB", base / "s" / "msg" / "Bob.msg"},
      {"s:\\msg\\", "bob", base / "s" / "msg" / "Bob.msg"},
      {"S:\\MSG\\", "ALICE", base / "s" / "msg" / "ALICE.MSG"},  // not there yet: as DOS would create it
      {"S:\\..\\..\\", "BOB", base / "s" / "BOB.MSG"},           // ".." at the root stays there
      {"\\", "BOB", base / "c" / "BOB.MSG"},                       // no drive: C:
      {"T:\\", "BOB", std::nullopt},
      {"S:\\NOWHERE\\", "BOB", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host_message_file(drives, c.directory, c.name), c.host) << c.directory << c.name;
  }
}

}  // namespace
}  // namespace quillbox::station
