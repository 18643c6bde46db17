/*
 * Maps drive letters to volumes and turns DOS paths into the entries behind them. resolve splits
 * the text with parse_path, applies it to the drive's current directory, shortens each name with
 * canonical_name and has the volume look up the result. change_directory goes through resolve too
 * and stores the parts, from which later relative paths on that drive start. The last two
 * functions convert between host times and packed DOS words.
 */
#include "platform/dos/drives/drives.h"

#include <algorithm>

#include "platform/dos/services/errors.h"
#include "platform/dos/drives/names.h"
#include "platform/dos/drives/smb_drive.h"

namespace quillbox::platform::dos {

namespace fs = std::filesystem;

Drives::Drives(const std::map<char, fs::path>& roots, Walk walk) {
  for (const auto& [letter, dir] : roots) {
    auto host = HostDrive::open(dir, walk);
    if (!host) continue;  // a drive whose directory is missing is not there
    // Letters are stored as capitals but looked up exactly as given, so callers must pass 'C', not
    // 'c'.
    drives_.emplace(upper(std::string(1, letter))[0], Drive{std::make_unique<HostDrive>(std::move(*host)), {}});
  }
}

Drives::Drives(const std::map<char, fs::path>& roots, const std::map<char, ShareDrive>& shares) : Drives(roots) {
  for (const auto& [letter, share] : shares) {
    // Replaces a host directory already on the same letter: the share wins.
    drives_.insert_or_assign(upper(std::string(1, letter))[0], Drive{std::make_unique<SmbDrive>(share), {}});
  }
}

bool Drives::mapped(char letter) const { return drive(letter) != nullptr; }

const Drives::Drive* Drives::drive(char letter) const {
  const auto it = drives_.find(letter);
  return it == drives_.end() ? nullptr : &it->second;
}

const Volume& Drives::host(char letter) const { return *drives_.at(letter).host; }

std::uint16_t Drives::resolve(std::string_view dos_path, char default_drive, bool must_exist,
                              ResolvedPath& out) const {
  const auto path = parse_path(dos_path);
  if (!path) return kErrorPathNotFound;
  const char letter = path->drive.value_or(default_drive);
  const Drive* d = drive(letter);
  if (d == nullptr) return kErrorPathNotFound;

  // A relative path starts from the current directory of the drive it names, not the default
  // drive's: with D: in SUB, "D:..\A.TXT" drops SUB and leaves A.TXT.
  std::vector<std::string> parts = path->absolute ? std::vector<std::string>{} : d->current;
  for (std::size_t i = 0; i < path->parts.size(); ++i) {
    const std::string& part = path->parts[i];
    const bool last = i + 1 == path->parts.size();
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    if (!valid_name(part)) return last ? kErrorFileNotFound : kErrorPathNotFound;
    parts.push_back(canonical_name(part));
  }
  // Set before the lookup, so a failed find still leaves the drive and parts in `out`; the earlier
  // errors leave it untouched.
  out = ResolvedPath{letter, parts, {}};
  VolumeResult<HostEntry> found = d->host->find(parts, must_exist);
  if (!found.ok()) return found.dos_error();
  out.host = std::move(found).value();
  return 0;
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
    return error == kErrorAccessDenied ? error : kErrorPathNotFound;
  }
  if (!target.host.is_directory) return kErrorPathNotFound;
  drives_.at(target.drive).current = target.parts;
  return 0;
}

DosStamp dos_stamp(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) return DosStamp{0, static_cast<std::uint16_t>((0 << 9) | (1 << 5) | 1)};
  // Seven bits hold the year, so anything after 2107 is stored as 2107.
  const int year = std::min(tm.tm_year - 80, 127);
  // Seconds lose their lowest bit: 13:45:31 packs to 26624 + 1440 + 15 = 28079 and unpacks as
  // 13:45:30.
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
  // Makes mktime work out whether summer time applied at that local time.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

}  // namespace quillbox::platform::dos
