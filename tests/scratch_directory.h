// A fresh host directory of the test's own, removed with everything in it at the end. Its name is
// made unique by mkdtemp: tests run at once (ctest -j, other builds' runs on the same machine)
// never share one, so none removes or fills another's.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace quillbox::test {

struct ScratchDirectory {
  explicit ScratchDirectory(const std::string& prefix = "qx-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
    path = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  std::filesystem::path path;
};

}  // namespace quillbox::test
