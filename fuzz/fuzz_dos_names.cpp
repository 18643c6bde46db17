// Arbitrary DOS paths against two drives whose trees hold links out of the root, into it, to
// nowhere and to themselves: whatever a path says, what it resolves to lies under its drive's
// root, and the 8.3 helpers keep their forms.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/drives.h"
#include "platform/dos/names.h"
#include "sanitizer_options.h"

namespace {

namespace fs = std::filesystem;
using quillbox::platform::dos::Drives;
using quillbox::platform::dos::ResolvedPath;

void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// base/outside is the sentinel no path may reach; base/c and base/d are drives C: and D:.
struct Tree {
  Tree() {
    std::string pattern = (fs::temp_directory_path() / "qx-fuzz-names-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    base = fs::canonical(pattern);
    const fs::path outside = base / "outside", c = base / "c", d = base / "d";
    fs::create_directories(outside / "INNER");
    fs::create_directories(c / "SUB" / "DEEP");
    fs::create_directories(d / "data");
    put(outside / "SECRET.TXT", "secret");
    put(c / "SUB" / "FILE.TXT", "file");
    put(c / "lower.msg", "lower");
    put(c / "\xC3\x87" "A.TXT", "cp437 0x80 in the name");
    put(c / "Long File Name.text", "not a DOS name");
    fs::create_directory_symlink("../outside", c / "OUT");
    fs::create_directory_symlink(outside, c / "ABSOUT");
    fs::create_symlink("../outside/SECRET.TXT", c / "OUTFILE.TXT");
    fs::create_directory_symlink("SUB", c / "IN");
    fs::create_symlink("SUB/FILE.TXT", c / "INFILE.TXT");
    fs::create_symlink("missing", c / "DANGLE.MSG");
    fs::create_symlink("LOOP", c / "LOOP");
    fs::create_directory_symlink("../..", c / "SUB" / "UP");
    fs::create_directory_symlink("../c/SUB", d / "TOC");
    roots = {{'C', c}, {'D', d}};
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  fs::path base;
  std::map<char, fs::path> roots;
};

bool below(const fs::path& p, const fs::path& root) {
  const fs::path rel = p.lexically_normal().lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

void require(bool ok) {
  if (!ok) std::abort();
}

// What a successful resolution names must lie under the drive's root, and stay there when the
// host follows links: an existing entry by its real path, a new one by its real directory.
void require_confined(const Tree& tree, const ResolvedPath& out) {
  const auto root = tree.roots.find(out.drive);
  require(root != tree.roots.end());
  require(below(out.host, root->second));
  std::error_code ec;
  if (out.exists) {
    const fs::path real = fs::canonical(out.host, ec);
    require(!ec && below(real, root->second));
    return;
  }
  const std::string leaf = out.host.filename().string();
  require(!leaf.empty() && leaf != "." && leaf != ".." && leaf.find('/') == std::string::npos);
  const fs::path real_parent = fs::canonical(out.host.parent_path(), ec);
  require(!ec && below(real_parent, root->second));
  require(!fs::is_symlink(fs::symlink_status(out.host, ec)));
}

void check_name_helpers(std::string_view part) {
  using namespace quillbox::platform::dos;
  if (valid_name(part)) {
    require(valid_pattern(part));
    require(fcb_form(part).size() == 11);
    require(fcb_matches(fcb_form(part), fcb_form(part)));
  }
  if (valid_pattern(part)) require(fcb_form(part).size() == 11);
  if (const auto shown = dos_name_of_host(std::string(part))) require(valid_name(*shown) && upper(*shown) == *shown);
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < 16) {
    const std::size_t cut = text.find('\n');
    lines.push_back(text.substr(0, cut));
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Tree tree;
  static Drives drives(tree.roots);
  // Each input starts at the roots; a change of directory inside it carries to its later lines.
  require(drives.change_directory("C:\\", 'C') == 0 && drives.change_directory("D:\\", 'D') == 0);

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  bool change = false;
  for (const std::string_view line : lines_of(text)) {
    check_name_helpers(line);
    for (const char drive : {'C', 'D'}) {
      for (const bool must_exist : {true, false}) {
        ResolvedPath out;
        if (drives.resolve(line, drive, must_exist, out) == 0) require_confined(tree, out);
      }
    }
    if ((change = !change)) {
      drives.change_directory(line, 'C');
      ResolvedPath here;
      require(drives.resolve(".", 'C', true, here) == 0);
      require_confined(tree, here);
    }
  }
  return 0;
}
