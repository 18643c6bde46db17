// The start-up warning for a message directory on a file system that keeps byte-range locks to
// one client.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "delivery/message_station.h"
#include "station/share_check.h"

namespace quillbox::station {
namespace {

namespace fs = std::filesystem;
using testing::TempDirectory;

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

TEST(ShareCheck, TheMessageDriveIsTheDriveOfTheConfigurationsSecondItem) {
  struct Case {
    const char* configuration;
    std::optional<char> drive;
  } cases[] = {
      {"C:\\\r\nS:\\\r\n1\r\n0\r\nALICE\r\nALT\r\nQ\r\nY\r\n\x1A", 'S'},
      {"C:\\,t:\\msgs\\,1,0,ALICE,ALT,Q,Y", 'T'},
      {"C:\\\r\n   \"M:\\MSGS\\\"\r\n1\r\n", 'M'},
      {"C:\\\r\n\\MSGS\\\r\n1\r\n", 'C'},  // no drive: the one QX starts on
      {"C:\\\r\nMSGS\r\n", 'C'},
      {"C:\\\r\n", 'C'},                   // an empty last item
      {"C:\\", std::nullopt},
      {"C:\\\x1AS:\\\r\n", std::nullopt},  // nothing after the end mark counts
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(message_drive(c.configuration), c.drive) << c.configuration;
}

// A station's drives: C: with a configuration whose messages go to S:, and S:.
platform::MachineSettings station_on(const fs::path& c, const fs::path& shared) {
  std::ofstream(c / "qx.cfg", std::ios::binary) << "C:\\\r\nS:\\\r\n1\r\n0\r\nALICE\r\nALT\r\nQ\r\nY\r\n\x1A";
  platform::MachineSettings settings;
  settings.drives['C'] = c;
  settings.drives['S'] = shared;
  return settings;
}

TEST(ShareCheck, AMessageDirectoryOnALocalDirectoryGetsNoWarning) {
  TempDirectory c, shared;
  EXPECT_EQ(message_directory_warning(station_on(c.path, shared.path)), "");
}

// A FUSE mount of the shared directory (bindfs, which keeps locks in the kernel of this client).
TEST(ShareCheck, AMessageDirectoryOnAFuseMountIsWarnedOf) {
  if (std::system("command -v bindfs >/dev/null 2>&1") != 0) GTEST_SKIP() << "bindfs is not installed";
  TempDirectory c, shared, mount;
  const std::string mounted = "bindfs '" + shared.path.string() + "' '" + mount.path.string() + "' 2>/dev/null";
  if (std::system(mounted.c_str()) != 0) GTEST_SKIP() << "this host lets no FUSE mount be made (no /dev/fuse or no right)";
  const std::string warning = message_directory_warning(station_on(c.path, mount.path));
  const std::string at = "'" + mount.path.string() + "'";
  const std::string unmount = "fusermount3 -u " + at + " 2>/dev/null || fusermount -u " + at + " 2>/dev/null || umount " + at;
  EXPECT_EQ(std::system(unmount.c_str()), 0);
  EXPECT_NE(warning.find(mount.path.string() + " is on a FUSE mount"), std::string::npos) << warning;
}

}  // namespace
}  // namespace quillbox::station
