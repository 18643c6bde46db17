// The start-up warning for a message directory on a file system that keeps byte-range locks to
// one client.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

#include "startup/message_station.h"
#include "station/host/share_check.h"

namespace quillbox::station {
namespace {

namespace fs = std::filesystem;
using testing::TempDirectory;

// A station on a host directory that SMB-drive stations use too (their lock entries beside the
// files) is warned, and leaves the sign of its own kind for SMB-drive stations to find.
TEST(MixedAccess, AHostStationFindsShareLockEntriesAndLeavesItsSign) {
  for (const bool share_stations : {false, true}) {
    SCOPED_TRACE(share_stations);
    TempDirectory c, shared;
    std::ofstream(c.path / "QX.CFG", std::ios::binary) << "C:\\\r\nS:\\\r\n1\r\n0\r\nBOB\r\nALT\r\nQ\r\nN\r\n\x1A";
    if (share_stations) std::ofstream(shared.path / ".qlock.ANN.MSG");
    platform::MachineSettings settings;
    settings.drives = {{'C', c.path}, {'S', shared.path}};
    const std::string warning = mixed_access_warning(settings);
    EXPECT_EQ(warning.empty(), !share_stations) << warning;
    EXPECT_NE(warning.find(share_stations ? "SMB drives and over a mount" : ""), std::string::npos) << warning;
    EXPECT_TRUE(fs::exists(shared.path / kMountStationSign));
  }
}

TEST(ShareCheck, OnlyFileSystemsKnownToKeepLocksLocalAreWarnedOf) {
  struct Case {
    std::int64_t type;
    bool local;
    const char* what;
  } cases[] = {
      {0x65735546, true, "FUSE"},          {0x5346414F, true, "AFS"},      {0x6B414653, true, "kernel AFS"},
      {0xEF53, false, "ext4"},             {0x01021994, false, "tmpfs"},   {0x6969, false, "NFS"},
      {0xFF534D42, false, "SMB client"},   {0xFE534D42, false, "SMB2"},    {0x9123683E, false, "btrfs"},
      {0x58465342, false, "xfs"},          {0, false, "nothing"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keeps_locks_local(c.type), c.local) << c.what;
    const std::string warning = share_warning(c.type, "/mnt/team");
    EXPECT_EQ(warning.empty(), !c.local) << c.what;
    if (!c.local) continue;
    EXPECT_NE(warning.find("/mnt/team"), std::string::npos) << warning;
    EXPECT_NE(warning.find("byte-range locks"), std::string::npos) << warning;
    EXPECT_EQ(warning.find('\n'), std::string::npos) << "one line: " << warning;
  }
}

// A station's drives: C: with a configuration whose messages go to `message_directory`, S:
// and T:.
platform::MachineSettings station_on(const fs::path& c, const fs::path& s, const fs::path& t,
                                     const std::string& message_directory = "S:\\") {
  std::ofstream(c / "qx.cfg", std::ios::binary) << "C:\\\r\n" << message_directory << "\r\n1\r\n0\r\nALICE\r\nALT\r\nQ\r\nY\r\n\x1A";
  platform::MachineSettings settings;
  settings.drives['C'] = c;
  settings.drives['S'] = s;
  settings.drives['T'] = t;
  return settings;
}

TEST(ShareCheck, AMessageDirectoryOnALocalDirectoryGetsNoWarning) {
  TempDirectory c, s, t;
  EXPECT_EQ(message_directory_warning(station_on(c.path, s.path, t.path)), "");
}

// S: on a FUSE mount of a local directory (bindfs, which keeps locks in this client's kernel),
// T: and C: local: only a message directory that leads onto S: is warned of.
TEST(ShareCheck, OnlyAMessageDirectoryOnAFuseMountIsWarnedOfWhereverTheConfigurationPutsIt) {
  if (std::system("command -v bindfs >/dev/null 2>&1") != 0) GTEST_SKIP() << "bindfs is not installed";
  TempDirectory c, shared, mount, t;
  fs::create_directory(shared.path / "msgs");
  fs::create_directory(c.path / "msgs");
  const std::string mounted = "bindfs '" + shared.path.string() + "' '" + mount.path.string() + "' 2>/dev/null";
  if (std::system(mounted.c_str()) != 0) GTEST_SKIP() << "this host lets no FUSE mount be made (no /dev/fuse or no right)";
  struct Case {
    const char* message_directory;
    std::optional<fs::path> warned;  // the directory the warning names
  } cases[] = {
      {"S:\\", mount.path},
      {"s:\\MSGS\\", mount.path / "msgs"},
      {"T:\\", std::nullopt},
      {"\\MSGS\\", std::nullopt},  // on C:, the drive QX starts on
      {"Q:\\", std::nullopt},        // no such drive: the program says so itself
  };
  std::vector<std::string> warnings;
  for (const auto& k : cases) warnings.push_back(message_directory_warning(station_on(c.path, mount.path, t.path, k.message_directory)));
  const std::string at = "'" + mount.path.string() + "'";
  const std::string unmount = "fusermount3 -u " + at + " 2>/dev/null || fusermount -u " + at + " 2>/dev/null || umount " + at;
  EXPECT_EQ(std::system(unmount.c_str()), 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& k = cases[i];
    if (!k.warned) {
      EXPECT_EQ(warnings[i], "") << k.message_directory;
      continue;
    }
    EXPECT_NE(warnings[i].find(k.warned->string() + " is on a FUSE mount"), std::string::npos)
        << k.message_directory << ": " << warnings[i];
  }
}

}  // namespace
}  // namespace quillbox::station
