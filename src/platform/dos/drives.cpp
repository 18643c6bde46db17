/*
 * Maps DOS paths onto host directories, one root per drive letter, and converts file times between
 * the two. resolve() first reduces a path to a list of DOS names, then walks the host tree from
 * the root, matching each name through find_entry() and checking with inside() that links do not
 * leave the drive. change_directory() stores the resulting names as the drive's current directory,
 * from which later relative paths start.
 */
#include "platform/dos/drives.h"

#include <algorithm>
#include <system_error>

#include <sys/stat.h>

#include "platform/cp437.h"
#include "platform/dos/errors.h"
#include "platform/dos/names.h"

namespace quillbox::platform::dos {

namespace fs = std::filesystem;

Drives::Drives(const std::map<char, fs::path>& roots) {
  for (const auto& [letter, dir] : roots) {
    const char l = upper(std::string(1, letter))[0];
    std::error_code ec;
    // inside() compares paths as text, so the root needs the same link-free form as the paths
    // tested against it.
    const fs::path root = fs::canonical(dir, ec);
    if (ec || !fs::is_directory(root, ec)) continue;  // a drive whose directory is missing is not there
    drives_[l] = Drive{root, {}};
  }
}

bool Drives::mapped(char letter) const { return drive(letter) != nullptr; }

const Drives::Drive* Drives::drive(char letter) const {
  const auto it = drives_.find(letter);
  return it == drives_.end() ? nullptr : &it->second;
}

// With root /srv/c, the path /srv/c/GAMES gives "GAMES" and is inside, while /srv/cd gives "../cd"
// and is not. The root itself gives "." and counts as inside.
bool Drives::inside(const Drive& d, const fs::path& p) const {
  const auto rel = p.lexically_relative(d.root);
  return !rel.empty() && *rel.begin() != "..";
}

// Each host name is converted to its DOS form and compared, so a lookup reads the whole directory.
// An unreadable directory gives an empty path, the same as no match.
fs::path Drives::find_entry(const fs::path& directory, const std::string& dos_name) const {
  std::error_code ec;
  std::vector<fs::path> matches;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string host_name = it->path().filename().string();
    const auto shown = dos_name_of_host(host_name);
    if (shown && *shown == dos_name) matches.push_back(it->path());
  }
  if (matches.empty()) return {};
  return *std::min_element(matches.begin(), matches.end());  // the same one every time
}

std::uint16_t Drives::resolve(std::string_view dos_path, char default_drive, bool must_exist,
                              ResolvedPath& out) const {
  const auto path = parse_path(dos_path);
  if (!path) return kErrorPathNotFound;
  const char letter = path->drive.value_or(default_drive);
  const Drive* d = drive(letter);
  if (d == nullptr) return kErrorPathNotFound;

  std::vector<std::string> parts = path->absolute ? std::vector<std::string>{} : d->current;
  for (std::size_t i = 0; i < path->parts.size(); ++i) {
    const std::string& part = path->parts[i];
    const bool last = i + 1 == path->parts.size();
    if (part == ".") continue;
    if (part == "..") {
      // At the root ".." has no effect. Names are removed before any host lookup, so ".." after a
      // link leads back to the directory naming the link, not to the parent of its target.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    if (!valid_name(part)) return last ? kErrorFileNotFound : kErrorPathNotFound;
    parts.push_back(canonical_name(part));
  }

  // Starts at the root, so a path without names succeeds as an existing directory. The walk
  // updates `out` as it goes, so after an error it may describe only part of the path.
  out = ResolvedPath{letter, parts, d->root, true, true};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const fs::path found = find_entry(out.host, parts[i]);
    if (found.empty()) {
      // Only the last name may be missing, and only if must_exist is false: the result is then 0
      // with `exists` false and the host path such an entry would have.
      if (!last) return kErrorPathNotFound;
      if (must_exist) return kErrorFileNotFound;
      const auto host_name = cp437_to_utf8(parts[i]);
      out.host /= host_name;
      out.exists = false;
      out.is_directory = false;
      return 0;
    }
    std::error_code ec;
    const fs::path real = fs::canonical(found, ec);
    if (ec || !inside(*d, real)) return kErrorAccessDenied;  // a link out of the drive, or to nowhere
    const bool directory = fs::is_directory(real, ec);
    if (!last && !directory) return kErrorPathNotFound;
    // The next name is looked up in the link's target, and the next check starts from a path
    // already known to be inside.
    out.host = real;
    out.is_directory = directory;
  }
  return 0;
}

std::vector<DirectoryEntry> Drives::list(const fs::path& host_directory) const {
  std::vector<DirectoryEntry> entries;
  // Only what resolve would reach: entries that stay inside the listed directory's own drive.
  const Drive* home = nullptr;
  for (const auto& [letter, d] : drives_) {
    const bool holds = host_directory == d.root || inside(d, host_directory);
    // Roots may be nested: with drives at /srv and /srv/d, a listing of /srv/d/x belongs to the
    // longer root, and links are checked against that one.
    if (holds && (home == nullptr || d.root.native().size() > home->root.native().size())) home = &d;
  }
  if (home == nullptr) return entries;
  std::error_code ec;
  for (fs::directory_iterator it(host_directory, ec), end; !ec && it != end; it.increment(ec)) {
    const auto shown = dos_name_of_host(it->path().filename().string());
    if (!shown) continue;
    // A separate error code, because the loop stops on `ec`: one dangling link must not cut the
    // listing short.
    std::error_code sec;
    const fs::path real = fs::canonical(it->path(), sec);
    if (sec) continue;
    if (!inside(*home, real)) continue;
    DirectoryEntry e;
    e.dos_name = *shown;
    e.is_directory = fs::is_directory(real, sec);
    const auto perms = fs::status(real, sec).permissions();
    e.read_only = (perms & fs::perms::owner_write) == fs::perms::none;
    // A size that does not fit in 32 bits is shown as FFFFFFFFh instead of wrapping to a small
    // number.
    if (!e.is_directory) e.size = static_cast<std::uint32_t>(std::min<std::uintmax_t>(fs::file_size(real, sec), 0xFFFFFFFFu));
    struct stat st {};
    if (::stat(real.c_str(), &st) == 0) e.modified = st.st_mtime;
    entries.push_back(std::move(e));
  }
  // unique() removes only neighbouring duplicates, so the sort has to come first.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.dos_name < b.dos_name; });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const auto& a, const auto& b) { return a.dos_name == b.dos_name; }),
                entries.end());
  return entries;
}

std::string Drives::current_directory(char letter) const {
  const Drive* d = drive(letter);
  std::string out;
  if (d == nullptr) return out;
  for (const std::string& part : d->current) {
    if (!out.empty()) out += '\\';
    out += part;
  }
  return out;
}

std::uint16_t Drives::change_directory(std::string_view dos_path, char default_drive) {
  ResolvedPath target;
  if (const std::uint16_t error = resolve(dos_path, default_drive, true, target); error != 0) {
    // A missing last name counts as a missing path here, since the whole path should name a
    // directory.
    return error == kErrorAccessDenied ? error : kErrorPathNotFound;
  }
  if (!target.is_directory) return kErrorPathNotFound;
  // resolve() has already found this drive, so the indexing cannot add a new one.
  drives_[target.drive].current = target.parts;
  return 0;
}

// Local time, packed in 16-bit fields: 15:30:45 becomes 15 * 2048 + 30 * 32 + 22 = 31702, with the
// odd second lost. Times before 1980 become midnight on 1 January 1980, and years after 2107 are
// held at 2107, the most that seven bits can carry.
DosStamp dos_stamp(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) return DosStamp{0, static_cast<std::uint16_t>((0 << 9) | (1 << 5) | 1)};
  const int year = std::min(tm.tm_year - 80, 127);
  return DosStamp{static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2)),
                  static_cast<std::uint16_t>((year << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday)};
}

std::time_t host_time(DosStamp stamp) {
  std::tm tm{};
  tm.tm_year = (stamp.date >> 9) + 80;
  tm.tm_mon = ((stamp.date >> 5) & 0x0F) - 1;
  tm.tm_mday = stamp.date & 0x1F;
  tm.tm_hour = stamp.time >> 11;
  tm.tm_min = (stamp.time >> 5) & 0x3F;
  tm.tm_sec = (stamp.time & 0x1F) * 2;
  // Leaves it to mktime() to work out whether daylight saving applied, as the stamp does not
  // record it.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

}  // namespace quillbox::platform::dos
