/*
 * Checks station set-up on the host: login names cut down to DOS file names, then drive
 * directories whose start-up files are written once, byte for byte, and left alone when
 * create_station runs again.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "station/station_setup.h"

namespace quillbox::station {
namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(StationSetup, LoginNamesBecomeDosFileNames) {
  EXPECT_EQ(message_user_name("alice"), "ALICE");
  // The hyphen and dot go first, then JEANLUCPICARD is cut to the eight characters of a DOS name.
  EXPECT_EQ(message_user_name("jean-luc.picard"), "JEANLUCP");
  EXPECT_EQ(message_user_name("../../etc"), "ETC");
  EXPECT_EQ(message_user_name("Ω"), "USER");
}

TEST(StationSetup, DefaultStationIsCreatedOnceAndNeverOverwritten) {
  const auto home = std::filesystem::path(::testing::TempDir()) / "qx-setup-home";
  std::filesystem::remove_all(home);
  const StationLayout layout = default_layout(home, "bob", std::nullopt);
  EXPECT_EQ(layout.drive_c, home / "station-bob");
  EXPECT_EQ(layout.shared, home / "shared");

  const auto created = create_station(layout);
  EXPECT_EQ(created.size(), 4u);
  EXPECT_EQ(slurp(layout.drive_c / "QX.CFG"), "C:\\\r\nS:\\\r\n1\r\n0\r\nBOB\r\nALT\r\nQ\r\nY\r\n\x1a");
  EXPECT_EQ(slurp(layout.drive_c / "AUTOEXEC.BAT"), "QX\r\n\x1a");

  // The temporary stream closes at the end of this statement, so the text is on file before
  // create_station runs again.
  std::ofstream(layout.drive_c / "QX.CFG", std::ios::binary) << "mine";
  EXPECT_TRUE(create_station(layout).empty());
  EXPECT_EQ(slurp(layout.drive_c / "QX.CFG"), "mine");
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace quillbox::station
