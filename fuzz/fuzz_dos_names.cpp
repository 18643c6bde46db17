// Arbitrary DOS paths against two drives whose trees hold links out of the root, into it, to
// nowhere and to themselves: whatever a path says, what it resolves to lies under its drive's
// root, the kernel's scoped lookup and the walk of single names agree, and the 8.3 helpers keep
// their forms.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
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

#include "platform/dos/drives/drives.h"
#include "platform/dos/drives/names.h"
#include "sanitizer_options.h"

namespace {

namespace fs = std::filesystem;
using quillbox::platform::dos::Drives;
using quillbox::platform::dos::ResolvedPath;
using quillbox::platform::dos::Walk;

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
    if (::mkfifo((c / "PIPE.MSG").c_str(), 0644) != 0) std::abort();
    fs::create_symlink("IN/FILE.TXT", c / "VIA.TXT");  // a link whose target runs through a link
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
// host follows links: the directory it holds open is really under the root, and the entry in it
// is no link (an existing one is the entry itself, a new one does not exist yet).
void require_confined(const Tree& tree, const ResolvedPath& out) {
  const auto root = tree.roots.find(out.drive);
  require(root != tree.roots.end());
  const fs::path real_root = fs::canonical(root->second);
  const auto& place = out.host.place;
  std::error_code ec;
  const fs::path directory = fs::read_symlink("/proc/self/fd/" + std::to_string(place.directory.get()), ec);
  require(!ec && below(directory, real_root));
  fs::path joined = real_root;
  for (const auto& name : place.from_root) joined /= name;
  require(joined == directory);
  const std::string& leaf = place.name;
  require(leaf.find('/') == std::string::npos && leaf != "." && leaf != "..");
  struct stat st {};
  if (leaf.empty()) {  // the directory itself: only the root or a directory reached by a link to it
    require(out.host.exists && out.host.is_directory);
    return;
  }
  const bool there = ::fstatat(place.directory.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  require(there == out.host.exists);
  if (there) require(!S_ISLNK(st.st_mode) && S_ISDIR(st.st_mode) == out.host.is_directory);
}

// Both ways of walking the host reach the same verdict and the same entry.
void require_same(std::uint16_t kernel_error, const ResolvedPath& kernel, std::uint16_t walked_error,
                  const ResolvedPath& walked) {
  require(kernel_error == walked_error);
  if (kernel_error != 0) return;
  require(kernel.host.place.from_root == walked.host.place.from_root && kernel.host.place.name == walked.host.place.name);
  require(kernel.host.exists == walked.host.exists && kernel.host.is_directory == walked.host.is_directory);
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
  static Drives walked(tree.roots, Walk::Stepwise);
  // Each input starts at the roots; a change of directory inside it carries to its later lines.
  for (Drives* d : {&drives, &walked})
    require(d->change_directory("C:\\", 'C') == 0 && d->change_directory("D:\\", 'D') == 0);

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  bool change = false;
  for (const std::string_view line : lines_of(text)) {
    check_name_helpers(line);
    for (const char drive : {'C', 'D'}) {
      for (const bool must_exist : {true, false}) {
        ResolvedPath out, out_walked;
        const std::uint16_t error = drives.resolve(line, drive, must_exist, out);
        require_same(error, out, walked.resolve(line, drive, must_exist, out_walked), out_walked);
        if (error == 0) require_confined(tree, out);
      }
    }
    if ((change = !change)) {
      require(drives.change_directory(line, 'C') == walked.change_directory(line, 'C'));
      ResolvedPath here;
      require(drives.resolve(".", 'C', true, here) == 0);
      require_confined(tree, here);
    }
  }
  return 0;
}
