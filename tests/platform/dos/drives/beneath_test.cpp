// Opening below a directory refuses a link at every step, by either walk: the kernel's scoped
// lookup and the walk of single names that stands in where the host kernel lacks it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/drives/beneath.h"
#include "scratch_directory.h"

namespace quillbox::platform::dos {
namespace {

namespace fs = std::filesystem;

// root/ holds IN/FILE, a link to a file outside and a link to the directory outside; outside/
// holds FILE too.
struct Tree {
  Tree() {
    fs::create_directories(root() / "IN");
    fs::create_directories(outside());
    std::ofstream(root() / "IN" / "FILE") << "inside";
    std::ofstream(outside() / "FILE") << "outside";
    fs::create_symlink("../outside/FILE", root() / "FILELINK");
    fs::create_directory_symlink("../outside", root() / "DIRLINK");
    fs::create_symlink("FILE", root() / "IN" / "NEXTTO");  // a link that stays inside
  }
  fs::path root() const { return base.path / "root"; }
  fs::path outside() const { return base.path / "outside"; }
  test::ScratchDirectory base{"qx-beneath"};
};

TEST(OpenBeneath, ALinkAnywhereOnTheWayIsRefusedByEitherWalk) {
  struct Case {
    std::vector<std::string> names;
    int error;  // 0: opens, and reads "inside"
  };
  const Case cases[] = {
      {{"IN", "FILE"}, 0},
      {{"FILELINK"}, ELOOP},
      {{"DIRLINK", "FILE"}, ELOOP},
      {{"IN", "NEXTTO"}, ELOOP},
      {{"IN", ".."}, EINVAL},
  };
  const Tree tree;
  const HostFd root(::open(tree.root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(root.valid());
  for (const Walk walk : {Walk::Kernel, Walk::Stepwise}) {
    for (const Case& c : cases) {
      const std::string what = (walk == Walk::Kernel ? "kernel: " : "stepwise: ") + c.names.back();
      errno = 0;
      const HostFd fd(open_beneath(root.get(), c.names, O_RDONLY, 0, walk));
      if (c.error != 0) {
        EXPECT_FALSE(fd.valid()) << what;
        EXPECT_EQ(errno, c.error) << what;
        continue;
      }
      ASSERT_TRUE(fd.valid()) << what << ": " << std::strerror(errno);
      char text[16] = {};
      EXPECT_EQ(::read(fd.get(), text, sizeof text), 6) << what;
      EXPECT_STREQ(text, "inside") << what;
    }
  }
}

}  // namespace
}  // namespace quillbox::platform::dos
