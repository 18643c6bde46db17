// C:\QX.CFG as the host side reads and converts it: a FIFO or a directory in its place is
// refused by name at once (no wait, no exception), and the conversion to DOS line ends keeps to
// the file's own rights, owner and mode and never replaces a file that changed meanwhile.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "scratch_directory.h"
#include "station/commands/config_command.h"
#include "station/commands/messages_command.h"
#include "station/host/station_configuration.h"

namespace quillbox::station {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLinuxConfiguration = "C:\\\nS:\\\n1\n0\nBOB\nALT\nQ\nN\n";
constexpr uid_t kNobody = 65534;

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Converted {
  int status;
  std::string out, errors;
};

Converted convert(const fs::path& drive_c) {
  std::ostringstream out, errors;
  const int status = run_config_command({"--dos-line-ends", "--drive", "C=" + drive_c.string()}, out, errors);
  return {status, out.str(), errors.str()};
}

TEST(HostConfiguration, AFifoOrADirectoryAsQxCfgIsRefusedByNameAtOnce) {
  for (const char* kind : {"FIFO", "directory"}) {
    test::ScratchDirectory c("qx-cfg-kind");
    const fs::path cfg = c.path / "QX.CFG";
    if (std::string(kind) == "FIFO") {
      ASSERT_EQ(::mkfifo(cfg.c_str(), 0600), 0);
    } else {
      fs::create_directory(cfg);
    }
    const Converted r = convert(c.path);
    EXPECT_EQ(r.status, 2) << kind;
    EXPECT_NE(r.errors.find(cfg.string()), std::string::npos) << kind << ": " << r.errors;
    EXPECT_NE(r.errors.find("not a regular file"), std::string::npos) << kind << ": " << r.errors;
    const std::string warning = line_end_warning({{'C', c.path}}, {});
    EXPECT_NE(warning.find("not a regular file"), std::string::npos) << kind << ": " << warning;
    const Result<MessageLocation> where = read_message_location({{'C', c.path}});
    ASSERT_FALSE(where.ok()) << kind;
    EXPECT_NE(where.error().find(cfg.string()), std::string::npos) << kind << ": " << where.error();
  }
}

// Runs `body` in a child process as the user nobody; its exit status.
template <typename Body>
int as_nobody(Body body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(99);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file its owner made read-only, in a folder anyone may write: the folder's rights are no
// right to replace the file.
TEST(HostConfiguration, ConversionKeepsToTheFilesOwnRightsOwnerAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  test::ScratchDirectory c("qx-cfg-rights");
  fs::permissions(c.path, fs::perms::all);
  const fs::path cfg = c.path / "QX.CFG";
  std::ofstream(cfg, std::ios::binary) << kLinuxConfiguration;
  fs::permissions(cfg, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(as_nobody([&] { return convert(c.path).status; }), 2);
  EXPECT_EQ(bytes_of(cfg), kLinuxConfiguration);
  struct stat st {};
  ASSERT_EQ(::stat(cfg.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u) << "the file still belongs to its owner";

  // Converted by root, a file of nobody's keeps its owner and its mode.
  ASSERT_EQ(::chown(cfg.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(cfg.c_str(), 0640), 0);
  const Converted r = convert(c.path);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(bytes_of(cfg), with_dos_line_ends(kLinuxConfiguration));
  ASSERT_EQ(::stat(cfg.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A line another writer adds while the file is converted is never lost: nothing is replaced.
TEST(HostConfiguration, AFileThatChangedWhileConvertedIsNotReplaced) {
  test::ScratchDirectory c("qx-cfg-changed");
  const fs::path cfg = c.path / "QX.CFG";
  std::ofstream(cfg, std::ios::binary) << kLinuxConfiguration;
  const std::string added = "an added line\n";
  const Result<bool> raced =
      convert_to_dos_line_ends(cfg, [&] { std::ofstream(cfg, std::ios::binary | std::ios::app) << added; });
  ASSERT_FALSE(raced.ok());
  EXPECT_NE(raced.error().find("changed while it was converted"), std::string::npos) << raced.error();
  EXPECT_EQ(bytes_of(cfg), kLinuxConfiguration + added);
  const Result<bool> again = convert_to_dos_line_ends(cfg, [] {});
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(again.value());
  EXPECT_EQ(bytes_of(cfg), with_dos_line_ends(kLinuxConfiguration + added));
  for (const auto& entry : fs::directory_iterator(c.path)) EXPECT_EQ(entry.path(), cfg) << "no copy is left behind";
}

}  // namespace
}  // namespace quillbox::station
