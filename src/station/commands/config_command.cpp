/*
 * Converts a station's configuration file to CR LF line ends on request, and words the warnings
 * about line ends and hot keys that other parts of the station can show. The command sorts its
 * words, finds the station's drives, checks that the file can be read and then converts it. The
 * conversion reads through one open descriptor, prepares a copy beside the file, checks that
 * nothing has changed and only then replaces it. Failures travel back as text in a Result, and the
 * command prints them.
 */
#include "station/commands/config_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>

#include "platform/host/host_file.h"
#include "startup/configuration.h"
#include "station/host/command_words.h"
#include "station/host/station_place.h"
#include "station/host/station_configuration.h"

namespace quillbox::station {

namespace {

// Returned for wrong words and for a failed conversion alike.
constexpr int kConfigBad = 2;
constexpr const char* kConvertCommand = "quillbox config --dos-line-ends";

// Identifies one state of one file: device and inode show a different file put under the same
// name, size and modification time show an edit to the same file.
struct FileSeen {
  dev_t device;
  ino_t inode;
  off_t size;
  timespec modified;
};

FileSeen seen_of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }

bool same(const FileSeen& a, const FileSeen& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec;
}

// The file's bytes, or the system's word for why they cannot be read.
Result<std::string> read_from(int fd) {
  // Reads at explicit offsets and leaves the descriptor's own position alone, so the same
  // descriptor can be read again from the start for the later comparison.
  std::string bytes;
  char block[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, block, sizeof block, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) return bytes;
    bytes.append(block, static_cast<std::size_t>(n));
    at += n;
  }
}

// Writes from offset 0 and carries on after a short write: if 100 of 250 bytes go out, the next
// call starts at byte 100. A result of zero counts as failure, which keeps the loop from spinning.
// The file is not truncated, so bytes written over an existing file must be at least as long as
// its old contents.
bool write_all_at(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Whether the file at `file`, open as `fd`, is still the one read as `was` holding `bytes`.
bool unchanged(const std::filesystem::path& file, int fd, const FileSeen& was, const std::string& bytes) {
  struct stat by_fd {}, by_name {};
  if (::fstat(fd, &by_fd) != 0 || ::stat(file.c_str(), &by_name) != 0) return false;
  // Both views are needed: the descriptor still reaches the old file after another is renamed over
  // it, and only the look-up by name notices that.
  if (!same(seen_of(by_fd), was) || !same(seen_of(by_name), was)) return false;
  // The bytes are compared too, since an edit that keeps the size can fall within the resolution
  // of the timestamp.
  const Result<std::string> now = read_from(fd);
  return now.ok() && now.value() == bytes;
}

// A copy beside the file with its owner, group and mode, to be renamed over it; nothing where
// the folder takes no new file or the owner cannot be given (the file is then written in place).
std::optional<std::filesystem::path> owned_copy(const std::filesystem::path& file, const struct stat& st,
                                                const std::string& bytes) {
  // The copy goes in the file's own folder because rename cannot cross file systems. mkstemp
  // replaces the six X characters in this buffer, so afterwards name holds the real path.
  std::string name = (file.parent_path() / ".quillbox-cfg-XXXXXX").string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return std::nullopt;
  // The order matters: changing the owner can clear the set-user-ID and set-group-ID bits, so the
  // mode is set after it. The mask 07777 keeps the permission bits and drops the file type. fsync
  // comes last, so the contents are flushed before the copy can take the file's place.
  const bool made = write_all_at(fd, bytes) && ::fchown(fd, st.st_uid, st.st_gid) == 0 &&
                    ::fchmod(fd, st.st_mode & 07777) == 0 && ::fsync(fd) == 0;
  ::close(fd);
  if (made) return std::filesystem::path(name);
  ::unlink(name.c_str());
  return std::nullopt;
}

}  // namespace

namespace {

// The file open as `fd`, read as `st`, given CR LF line ends: through a copy renamed over it, or
// written in place where no copy could be made.
Result<bool> convert_open_file(const std::filesystem::path& file, int fd, const struct stat& st,
                               platform::FunctionRef<void()> meanwhile) {
  const Result<std::string> bytes = read_from(fd);
  if (!bytes.ok()) return fail("cannot read " + file.string() + ": " + bytes.error());
  // False is a success with nothing to do; the file is left untouched and no copy is made.
  if (!has_bare_line_feeds(bytes.value())) return false;
  const std::string dos = with_dos_line_ends(bytes.value());
  const auto copy = owned_copy(file, st, dos);
  meanwhile();
  // Starts out as the refusal, which stands unless the check below finds the file unchanged.
  Result<bool> done = fail(file.string() + " changed while it was converted; nothing replaced, try again");
  if (unchanged(file, fd, seen_of(st), bytes.value())) {
    // With a copy, the rename swaps the whole file in one step. Without one, the bytes go through
    // the descriptor that was opened for reading and writing.
    const bool written = copy ? ::rename(copy->c_str(), file.c_str()) == 0 : write_all_at(fd, dos);
    done = written ? Result<bool>(true) : fail("cannot write " + file.string() + ": " + std::strerror(errno));
  }
  // After a successful rename the temporary name no longer exists; in every other outcome the copy
  // would be left behind in the folder.
  if (copy && !done.ok()) ::unlink(copy->c_str());
  return done;
}

}  // namespace

Result<bool> convert_to_dos_line_ends(const std::filesystem::path& file, platform::FunctionRef<void()> meanwhile) {
  std::string refusal;
  // Opened for writing with the caller's own rights: a file the caller may not write is refused
  // even in a folder the caller may write.
  const int fd = platform::open_host_regular_file(file, O_RDWR, refusal);
  if (fd < 0) return fail("cannot convert " + file.string() + ": " + refusal);
  struct stat st {};
  Result<bool> converted = ::fstat(fd, &st) == 0 ? convert_open_file(file, fd, st, meanwhile)
                                                 : fail("cannot read " + file.string() + ": " + std::strerror(errno));
  ::close(fd);
  return converted;
}

namespace {

// Quotes a word so that the printed command can be pasted into a shell. C=/srv/qx has only plain
// characters and stays as it is; a word with a space is put in single quotes, and a quote inside
// closes the string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string shell_word(const std::string& word) {
  if (word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_=./:") == std::string::npos)
    return word;
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string line_end_warning(const std::map<char, std::filesystem::path>& drives,
                             const std::vector<std::string>& station_words) {
  std::error_code ec;
  const Result<std::string> bytes = read_host_configuration(drives);
  const auto file = host_configuration_file(drives);
  // symlink_status does not follow links, so a link that points nowhere counts as present and its
  // read error is reported. A file that is simply absent gives no warning.
  if (!bytes.ok() && file && std::filesystem::symlink_status(*file, ec).type() != std::filesystem::file_type::not_found)
    return bytes.error();
  if (!bytes.ok() || !has_bare_line_feeds(bytes.value())) return "";
  std::string command = kConvertCommand;
  for (const auto& w : station_words) command += " " + shell_word(w);
  return "C:\\QX.CFG (" + file->string() + ") ends its lines with LF alone; DOS needs CR LF, so QX will say it " +
         "does not contain the proper information. Convert it with: " + command;
}

std::vector<std::string> configuration_notices(const std::map<char, std::filesystem::path>& drives,
                                               const std::vector<std::string>& station_words) {
  const Result<std::string> bytes = read_host_configuration(drives);
  if (!bytes.ok()) return {};
  if (has_bare_line_feeds(bytes.value())) {
    std::string command = kConvertCommand;
    for (const auto& w : station_words) command += " " + shell_word(w);
    // Two notices, taking turns, so that the command has the row to itself.
    return {"C:\\QX.CFG has LF line ends where QX needs CR LF", "Fix: " + command};
  }
  const auto items = configuration_items(bytes.value());
  // The hot key is the last item looked at, so a file too short to hold it gets no notices instead
  // of an index past the end.
  if (items.size() <= kItemHotKey) return {};
  std::vector<std::string> notices;
  // The checks use the program's own normalised forms, while the notices quote the items as they
  // were read.
  const std::string modifier = program::normalise_modifier(items[kItemHotKeyModifier]), key = program::normalise_key(items[kItemHotKey]);
  if (program::shift_mask_for(modifier) == 0)
    notices.push_back("C:\\QX.CFG line 6: modifier '" + items[kItemHotKeyModifier] + "' is not ALT, CTR or SHF, so none is held");
  if (program::hot_key_code_for(modifier, key) == 0)
    notices.push_back("C:\\QX.CFG line 7: key '" + items[kItemHotKey] + "' is not F1-F12 or A-Z" +
                      (program::shift_mask_for(modifier) != 0 ? ", so the modifier alone pops up" : ""));
  return notices;
}

std::string config_command_help() {
  return "       quillbox config --dos-line-ends [--home DIR] [--user NAME] [--drive C=DIR]\n"
         "                     gives the station's C:\\QX.CFG the CR LF line ends DOS needs\n";
}

namespace {

// The station's C:\QX.CFG given CR LF line ends: the line that says so, or why it could not be done.
Result<std::string> convert_station_configuration(const SetupWords& setup) {
  const Result<std::map<char, std::filesystem::path>> drives = station_drives(setup);
  if (!drives.ok()) return fail(drives.error());
  // Read first so that a missing or unreadable file is reported in the reader's words; the next
  // line then takes the file's path without a check of its own.
  if (const Result<std::string> bytes = read_host_configuration(drives.value()); !bytes.ok()) return fail(bytes.error());
  const std::filesystem::path file = *host_configuration_file(drives.value());
  const Result<bool> converted = convert_to_dos_line_ends(file, [] {});
  if (!converted.ok()) return fail(converted.error());
  return file.string() + (converted.value() ? " now ends" : " already ends") + " its lines with CR LF";
}

}  // namespace

// The switch may stand anywhere among the words; the others keep their order and go on to choose
// the station. A file that needed no conversion also returns 0.
int run_config_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& errors) {
  std::vector<std::string> station_words;
  bool convert = false;
  for (const auto& w : words) {
    if (w == "--dos-line-ends") {
      convert = true;
    } else {
      station_words.push_back(w);
    }
  }
  if (!convert) {
    errors << refusal_line("config", "config wants --dos-line-ends");
    return kConfigBad;
  }
  const Result<SetupWords> setup = split_finding_words(station_words, "config");
  if (!setup.ok()) {
    errors << refusal_line("config", setup.error());
    return kConfigBad;
  }
  const Result<std::string> done = convert_station_configuration(setup.value());
  if (!done.ok()) {
    errors << "quillbox: " << done.error() << "\n";
    return kConfigBad;
  }
  out << done.value() << "\n";
  return 0;
}

}  // namespace quillbox::station
