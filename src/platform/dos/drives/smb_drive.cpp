#include "platform/dos/drives/smb_drive.h"

#include <fcntl.h>
#include <libsmbclient.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/host/cp437.h"
#include "platform/dos/drives/disk_channel.h"
#include "platform/dos/services/errors.h"
#include "platform/dos/drives/names.h"
#include "platform/host/host_file.h"

namespace quillbox::platform::dos {

namespace {

constexpr std::uint16_t kAttributeReadOnly = 0x01, kAttributeDirectory = 0x10, kAttributeReparsePoint = 0x400;
constexpr mode_t kOthersMayTouch = S_IRWXG | S_IRWXO;
constexpr std::string_view kLockPrefix = ".qlock.";  // a name DOS cannot show, so never listed
// How long a lock whose holder's write went unanswered is kept, at most, while the server has
// not yet let go of the old connection, and how often it is asked meanwhile.
constexpr auto kUnansweredWriteLockHold = std::chrono::seconds(60);
constexpr auto kUnansweredWriteLockLook = std::chrono::milliseconds(50);
constexpr int kLateWriteWaitBounds = 2;  // call bounds a late write is waited for once its connection is gone

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

// A URL segment: everything but unreserved bytes as %XX, so no name can add a '/' or a '?'.
std::string encoded(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : segment) {
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

// errno values with which the library says the server is out of reach.
bool out_of_reach(int error) {
  switch (error) {
    case ETIMEDOUT:
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case ENOTCONN:
    case EPIPE:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETUNREACH:
    case ENETDOWN:
    case EIO:
    case EAGAIN: return true;
    default: return false;
  }
}

// A name from a listing that may be sent back to the server as one name.
bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

void give_credentials(SMBCCTX* context, const char*, const char*, char* workgroup, int workgroup_size, char* user,
                      int user_size, char* password, int password_size) {
  const auto* c = static_cast<const ShareCredentials*>(smbc_getOptionUserData(context));
  const auto put = [](char* to, int size, const std::string& value) {
    if (size <= 0) return;
    const auto n = std::min<std::size_t>(value.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(to, value.data(), n);
    to[n] = '\0';
  };
  put(user, user_size, c->user);
  put(password, password_size, c->password);
  if (!c->domain.empty()) put(workgroup, workgroup_size, c->domain);
}

}  // namespace

std::string read_share_credentials(const std::filesystem::path& file, ShareCredentials& out) {
  struct stat st {};
  std::string refusal;
  const auto text = read_host_regular_file(file, refusal, &st);
  if (!text) return "cannot read the credentials file " + file.string() + ": " + refusal;
  if ((st.st_mode & kOthersMayTouch) != 0)
    return "the credentials file " + file.string() + " may be read by others: make it private (chmod 600)";
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    const std::string text = trim(line);
    if (text.empty() || text.front() == '#') continue;
    const auto equals = text.find('=');
    if (equals == std::string::npos) return "the credentials file " + file.string() + " has a line without '='";
    const std::string key = trim(text.substr(0, equals)), value = trim(text.substr(equals + 1));
    if (key == "username") out.user = value;
    else if (key == "password") out.password = value;
    else if (key == "domain") out.domain = value;
  }
  return "";
}

// ---------------------------------------------------------------- the open file

namespace {

class SmbFile final : public OpenedFile {
 public:
  SmbFile(const SmbDrive& drive, SMBCFILE* file, std::string url, std::string lock_url)
      : drive_(drive), file_(file), url_(std::move(url)), lock_url_(std::move(lock_url)) {}
  ~SmbFile() override {
    release();
    if (SMBCCTX* c = drive_.context()) smbc_getFunctionClose(c)(c, file_);
  }
  SmbFile(const SmbFile&) = delete;
  SmbFile& operator=(const SmbFile&) = delete;

  VolumeResult<std::size_t> read_at(std::uint32_t at, std::span<std::uint8_t> out) override {
    SMBCCTX* c = drive_.context();
    if (!seek(c, at)) return HostError{errno};
    return count_of(checked(smbc_getFunctionRead(c)(c, file_, out.data(), out.size()), false));
  }
  VolumeResult<std::size_t> write_at(std::uint32_t at, std::span<const std::uint8_t> bytes) override {
    if (refused_after_unanswered_change()) return HostError{EIO};
    SMBCCTX* c = drive_.context();
    if (!seek(c, at)) return HostError{errno};
    const long written = checked(smbc_getFunctionWrite(c)(c, file_, bytes.data(), bytes.size()), true);
    if (written < 0 && write_unanswered_) unanswered_ = UnansweredWrite{at, {bytes.begin(), bytes.end()}};
    return count_of(written);
  }
  std::optional<std::uint64_t> size() override {
    struct stat st {};
    if (!stat(st)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  }
  VolumeResult<void> truncate(std::uint32_t length) override {
    if (refused_after_unanswered_change()) return HostError{EIO};
    SMBCCTX* c = drive_.context();
    return result_of_call(static_cast<int>(checked(smbc_getFunctionFtruncate(c)(c, file_, length), true)));
  }
  std::optional<std::time_t> modified() override {
    struct stat st {};
    if (!stat(st)) return std::nullopt;
    return st.st_mtime;
  }
  VolumeResult<void> set_modified(std::time_t when) override {
    if (refused_after_unanswered_change()) return HostError{EIO};
    SMBCCTX* c = drive_.context();
    timeval times[2] = {{when, 0}, {when, 0}};
    return result_of_call(static_cast<int>(checked(smbc_getFunctionUtimes(c)(c, url_.c_str(), times), true)));
  }
  VolumeResult<void> lock(std::uint32_t offset, std::uint32_t length, bool) override {
    if (lock_file_ == nullptr) {
      SMBCCTX* c = drive_.context();
      smbc_setOptionOpenShareMode(c, SMBC_SHAREMODE_DENY_ALL);
      lock_file_ = smbc_getFunctionOpen(c)(c, lock_url_.c_str(), O_RDWR | O_CREAT, 0600);
      const int error = errno;
      smbc_setOptionOpenShareMode(c, SMBC_SHAREMODE_DENY_NONE);
      if (lock_file_ == nullptr) {
        drive_.note_failure(error, false);
        return HostError{error};
      }
    }
    regions_.emplace_back(offset, length);
    return {};
  }
  // The server's device and file number, the same through every connection to the share.
  std::optional<FileIdentity> identity() const override {
    SMBCCTX* c = drive_.context();
    struct stat st {};
    if (c == nullptr || smbc_getFunctionFstat(c)(c, file_, &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
  }
  VolumeResult<void> unlock(std::uint32_t offset, std::uint32_t length) override {
    const auto it = std::find(regions_.begin(), regions_.end(), std::pair{offset, length});
    if (it == regions_.end()) return HostError{EINVAL};  // no such region held
    regions_.erase(it);
    if (regions_.empty()) release();
    return {};
  }

 private:
  // Closed and left in place: removing it would race an opener that found the name just
  // before, which would then hold a removed entry while the next opener made a new one.
  void release() {
    SMBCCTX* c = drive_.context();
    if (c == nullptr || lock_file_ == nullptr) return;
    smbc_getFunctionClose(c)(c, std::exchange(lock_file_, nullptr));
    if (std::exchange(write_unanswered_, false)) hold_until_old_connection_gone();
  }
  bool seek(SMBCCTX* c, std::uint32_t at) {
    return checked(smbc_getFunctionLseek(c)(c, file_, at, SEEK_SET), false) >= 0;
  }
  bool stat(struct stat& st) {
    SMBCCTX* c = drive_.context();
    return checked(smbc_getFunctionFstat(c)(c, file_, &st), false) == 0;
  }
  // After a change the server left unanswered, it may still carry that change out, at a moment
  // no one knows, and in any order with a later one: a later change (a failed append putting
  // the end mark back, a cut) could land after the late one and break what it wrote. So this
  // file changes no more; the late change lands whole or not at all.
  bool refused_after_unanswered_change() {
    if (!write_unanswered_) return false;
    drive_.note_failure(EIO, true);
    return true;
  }
  // A count the library answered, or the error it left in errno (-1).
  static VolumeResult<std::size_t> count_of(long answer) {
    if (answer < 0) return HostError{errno};
    return static_cast<std::size_t>(answer);
  }
  long checked(long result, bool writing) {
    if (result < 0) {
      const int error = errno;
      // The server may yet carry it out: it has the request, only its answer is missing (a
      // connection refused or reset has no one left to carry it out).
      if (writing && error == ETIMEDOUT) write_unanswered_ = true;
      drive_.note_failure(error, writing);
    }
    return result;
  }
  // After a write that went unanswered, the connection that sent it is dropped, yet the server
  // still holds the request and carries it out when it answers again, and it lets go of that
  // connection's lock entry at about the same moment, even before the write is done; on a busy
  // server the write may come seconds later. So the lock stays ours (not this lock entry, nor
  // the caller's other locks, which go after it) until the server has let go of the old
  // connection, taken as this drive taking the lock entry afresh on a new one, and the late write
  // shows in the file: a write behind another station's append would break its record. The
  // entry taken afresh is held until then, so that no other station locks in between. A late
  // write that does not show within two call bounds of that never comes (its connection had not
  // sent it whole); a server that never answers again ends the wait at its bound.
  void hold_until_old_connection_gone() {
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + kUnansweredWriteLockHold;
    std::optional<std::chrono::steady_clock::time_point> taken_at;
    SMBCFILE* taken = nullptr;  // the lock entry afresh, held until the late write shows
    SMBCCTX* c = nullptr;
    for (;;) {
      c = drive_.context();
      if (c != nullptr && taken == nullptr) {
        smbc_getFunctionPurgeCachedServers(c)(c);
        smbc_setOptionOpenShareMode(c, SMBC_SHAREMODE_DENY_ALL);
        taken = smbc_getFunctionOpen(c)(c, lock_url_.c_str(), O_RDWR | O_CREAT, 0600);
        smbc_setOptionOpenShareMode(c, SMBC_SHAREMODE_DENY_NONE);
        if (taken != nullptr) taken_at = std::chrono::steady_clock::now();
      }
      const auto now = std::chrono::steady_clock::now();
      // A late write shows within moments of the old connection going, or never (a write the
      // connection had not sent whole): it is waited for a little, and a call without bytes to
      // look for (a cut, a date) gets as long.
      const bool waited_enough = taken_at && now - *taken_at >= kLateWriteWaitBounds * drive_.call_bound();
      if (taken_at && (late_write_shows(c) || waited_enough)) break;
      if (now >= until) break;
      std::this_thread::sleep_for(kUnansweredWriteLockLook);
    }
    if (taken != nullptr && c != nullptr) smbc_getFunctionClose(c)(c, taken);
    unanswered_.reset();
  }
  // Whether the file, read afresh, holds the unanswered write's bytes where they were written.
  bool late_write_shows(SMBCCTX* c) {
    if (c == nullptr || !unanswered_) return false;
    SMBCFILE* f = smbc_getFunctionOpen(c)(c, url_.c_str(), O_RDONLY, 0);
    if (f == nullptr) return false;
    std::vector<std::uint8_t> there(unanswered_->bytes.size());
    long got = -1;
    if (smbc_getFunctionLseek(c)(c, f, unanswered_->at, SEEK_SET) >= 0)
      got = smbc_getFunctionRead(c)(c, f, there.data(), there.size());
    smbc_getFunctionClose(c)(c, f);
    return got == static_cast<long>(there.size()) && there == unanswered_->bytes;
  }

  const SmbDrive& drive_;
  SMBCFILE* file_;
  std::string url_;
  std::string lock_url_;
  SMBCFILE* lock_file_ = nullptr;                               // held open while any region is locked
  bool write_unanswered_ = false;  // a write the server may still carry out
  struct UnansweredWrite {
    std::uint32_t at;
    std::vector<std::uint8_t> bytes;
  };
  std::optional<UnansweredWrite> unanswered_;  // the last such write, to see it land
  std::vector<std::pair<std::uint32_t, std::uint32_t>> regions_;  // locked through this file
};

}  // namespace

// ---------------------------------------------------------------- the drive

struct SmbDrive::Listed {
  std::string name;
  bool is_directory = false;
  bool read_only = false;
  bool reparse = false;
  std::uint64_t size = 0;
  std::time_t modified = 0;
};

SmbDrive::SmbDrive(ShareDrive where) : where_(std::move(where)) {
  if (!where_.credentials.empty()) credentials_problem_ = read_share_credentials(where_.credentials, credentials_);
  if (!where_.user.empty()) credentials_.user = where_.user;
  if (credentials_.user.empty()) credentials_.password.clear();  // a guest gives no password
}

std::string share_drive_problem(const ShareDrive& where) {
  const SmbDrive drive(where);
  if (!drive.credentials_problem().empty()) return drive.credentials_problem();
  SMBCCTX* c = drive.context();
  if (c == nullptr) return "the SMB client library cannot start";
  const std::string server = where.server + ":" + std::to_string(where.port);
  const std::string share = "//" + where.server + "/" + where.share + (where.path.empty() ? "" : "/" + where.path);
  SMBCFILE* d = smbc_getFunctionOpendir(c)(c, (drive.url({}) + "/").c_str());
  if (d != nullptr) {
    smbc_getFunctionClosedir(c)(c, d);
    return "";
  }
  const int error = errno;
  switch (error) {
    case EACCES:
    case EPERM: return "access to " + share + " denied: check the user and the credentials file";
    case ENOENT:
    case ENODEV:
    case ENOTDIR: return "no share or directory " + share + " on the server " + server;
    default:
      if (out_of_reach(error)) return "the server " + server + " does not answer (" + std::strerror(error) + ")";
      return "cannot use " + share + " on " + server + ": " + std::strerror(error);
  }
}

bool share_entry_exists(const ShareDrive& where, const std::vector<std::string>& from_root, const std::string& name) {
  const SmbDrive drive(where);
  SMBCCTX* c = drive.context();
  struct stat st {};
  return c != nullptr && smbc_getFunctionStat(c)(c, drive.url(from_root, name).c_str(), &st) == 0;
}

SmbDrive::~SmbDrive() {
  if (context_ != nullptr) smbc_free_context(context_, 1);
}

SMBCCTX* SmbDrive::context() const {
  if (context_ != nullptr) return context_;
  // Credentials that cannot be read never become a login as a guest or without the password:
  // the drive stays out of reach.
  if (!credentials_problem_.empty()) return nullptr;
  SMBCCTX* c = smbc_new_context();
  if (c == nullptr) return nullptr;
  smbc_setDebug(c, 0);
  smbc_setPort(c, where_.port);
  smbc_setTimeout(c, where_.timeout_ms);
  smbc_setOptionUserData(c, const_cast<ShareCredentials*>(&credentials_));
  smbc_setFunctionAuthDataWithContext(c, give_credentials);
  smbc_setOptionUseKerberos(c, false);
  smbc_setOptionFallbackAfterKerberos(c, true);
  smbc_setOptionUseCCache(c, false);
  smbc_setOptionOpenShareMode(c, SMBC_SHAREMODE_DENY_NONE);
  if (smbc_init_context(c) == nullptr) {
    smbc_free_context(c, 0);
    return nullptr;
  }
  context_ = c;
  return context_;
}

std::string SmbDrive::url(const std::vector<std::string>& from_root, const std::string& name) const {
  std::string out = "smb://" + where_.server + "/" + encoded(where_.share);
  std::string_view path = where_.path;
  while (!path.empty()) {
    const auto cut = std::min(path.find('/'), path.size());
    if (cut > 0) out += "/" + encoded(path.substr(0, cut));
    path.remove_prefix(std::min(cut + 1, path.size()));
  }
  for (const auto& part : from_root) out += "/" + encoded(part);
  if (!name.empty()) out += "/" + encoded(name);
  return out;
}

void SmbDrive::note_failure(int error, bool writing) const {
  if (out_of_reach(error)) {
    fault_ = kDiskNotReady;
    // A connection that failed is dropped, so that a retry connects afresh.
    if (context_ != nullptr) smbc_getFunctionPurgeCachedServers(context_)(context_);
  } else if (writing && (error == EACCES || error == EROFS || error == EPERM)) {
    fault_ = kDiskWriteProtected;
  }
  errno = error;
}

std::uint8_t SmbDrive::take_fault() const { return std::exchange(fault_, std::uint8_t{0}); }

std::optional<std::vector<SmbDrive::Listed>> SmbDrive::list_names(const std::vector<std::string>& directory) const {
  SMBCCTX* c = context();
  if (c == nullptr) {
    fault_ = kDiskNotReady;
    return std::nullopt;
  }
  const std::string where = url(directory) + "/";
  SMBCFILE* d = smbc_getFunctionOpendir(c)(c, where.c_str());
  if (d == nullptr) {
    note_failure(errno, false);
    return std::nullopt;
  }
  std::vector<Listed> out;
  struct stat st {};
  errno = 0;
  while (const libsmb_file_info* info = smbc_getFunctionReaddirPlus2(c)(c, d, &st)) {
    if (info->name == nullptr || !plain_name(info->name)) continue;
    // An entry that goes while the server lists its directory comes with no attributes at all
    // (and a stat of it, too, answers "a file"), where every other has at least "normal": a lock
    // directory another station has just removed would be taken for a file. It is gone.
    if (info->attrs == 0) continue;
    Listed e;
    e.name = info->name;
    e.is_directory = (info->attrs & kAttributeDirectory) != 0;
    e.read_only = (info->attrs & kAttributeReadOnly) != 0;
    e.reparse = (info->attrs & kAttributeReparsePoint) != 0;
    e.size = info->size;
    e.modified = info->mtime_ts.tv_sec;
    out.push_back(std::move(e));
  }
  const int error = errno;
  smbc_getFunctionClosedir(c)(c, d);
  if (error != 0 && out_of_reach(error)) {
    note_failure(error, false);
    return std::nullopt;
  }
  return out;
}

VolumeResult<HostEntry> SmbDrive::find(const std::vector<std::string>& dos_parts, bool must_exist) const {
  HostEntry out;
  std::vector<std::string> from_root;
  if (dos_parts.empty()) {
    if (!list_names({})) return kNoPathThere;
    out.exists = out.is_directory = true;
    return out;
  }
  for (std::size_t i = 0; i < dos_parts.size(); ++i) {
    const bool last = i + 1 == dos_parts.size();
    const auto entries = list_names(from_root);
    if (!entries) return kNoPathThere;
    const Listed* match = nullptr;
    for (const Listed& e : *entries) {
      const auto shown = dos_name_of_host(e.name);
      if (shown && *shown == dos_parts[i] && (match == nullptr || e.name < match->name)) match = &e;
    }
    if (match == nullptr) {
      if (!last) return kNoPathThere;
      if (must_exist) return kNoFileThere;
      out.place = HostPlace{HostFd(), cp437_to_utf8(dos_parts[i]), std::move(from_root)};
      return out;
    }
    if (match->reparse) return kRefusedLink;
    if (last) {
      out.place = HostPlace{HostFd(), match->name, std::move(from_root)};
      out.exists = true;
      out.is_directory = match->is_directory;
      out.read_only = match->read_only;
      return out;
    }
    if (!match->is_directory) return kNoPathThere;
    from_root.push_back(match->name);
  }
  return out;
}

std::vector<DirectoryEntry> SmbDrive::list(const HostPlace& directory) const {
  std::vector<std::string> names = directory.from_root;
  if (!directory.name.empty()) names.push_back(directory.name);
  std::vector<DirectoryEntry> out;
  for (const Listed& e : list_names(names).value_or(std::vector<Listed>{})) {
    const auto shown = dos_name_of_host(e.name);
    if (!shown || e.reparse) continue;
    out.push_back(DirectoryEntry{*shown, e.is_directory, e.read_only,
                                 e.is_directory ? 0u : static_cast<std::uint32_t>(std::min<std::uint64_t>(e.size, 0xFFFFFFFFu)),
                                 e.modified});
  }
  return out;
}

VolumeResult<std::unique_ptr<OpenedFile>> SmbDrive::open_file(const HostPlace& place, int flags, mode_t mode) const {
  SMBCCTX* c = context();
  if (c == nullptr) {
    fault_ = kDiskNotReady;
    return HostError{EIO};
  }
  if (place.name.empty()) return HostError{EACCES};
  const std::string file_url = url(place.from_root, place.name);
  SMBCFILE* file = smbc_getFunctionOpen(c)(c, file_url.c_str(), flags & (O_ACCMODE | O_CREAT | O_EXCL | O_TRUNC), mode);
  if (file == nullptr) {
    const int error = errno;
    note_failure(error, false);
    return HostError{error};
  }
  struct stat st {};
  if (smbc_getFunctionFstat(c)(c, file, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = errno;
    smbc_getFunctionClose(c)(c, file);
    note_failure(error, false);
    return HostError{EACCES};
  }
  return std::unique_ptr<OpenedFile>(
      std::make_unique<SmbFile>(*this, file, file_url, url(place.from_root, std::string(kLockPrefix) + place.name)));
}

VolumeResult<void> SmbDrive::changed(SMBCCTX* c, int result) const {
  if (result == 0) return {};
  const int error = c == nullptr ? EIO : errno;
  note_failure(error, true);
  return HostError{error};
}

VolumeResult<void> SmbDrive::remove(const HostPlace& place) const {
  SMBCCTX* c = context();
  const int result = c == nullptr ? -1 : smbc_getFunctionUnlink(c)(c, url(place.from_root, place.name).c_str());
  return changed(c, result);
}

VolumeResult<void> SmbDrive::make_directory(const HostPlace& place) const {
  SMBCCTX* c = context();
  const int result = c == nullptr ? -1 : smbc_getFunctionMkdir(c)(c, url(place.from_root, place.name).c_str(), 0777);
  return changed(c, result);
}

VolumeResult<void> SmbDrive::remove_directory(const HostPlace& place) const {
  SMBCCTX* c = context();
  const int result = c == nullptr ? -1 : smbc_getFunctionRmdir(c)(c, url(place.from_root, place.name).c_str());
  return changed(c, result);
}

VolumeResult<void> SmbDrive::rename(const HostPlace& from, const HostPlace& to) const {
  SMBCCTX* c = context();
  const int result = c == nullptr ? -1
                                  : smbc_getFunctionRename(c)(c, url(from.from_root, from.name).c_str(), c,
                                                              url(to.from_root, to.name).c_str());
  return changed(c, result);
}

VolumeResult<void> SmbDrive::set_read_only(const HostPlace& place, bool read_only) const {
  SMBCCTX* c = context();
  const int result = c == nullptr ? -1
                                  : smbc_getFunctionChmod(c)(c, url(place.from_root, place.name).c_str(),
                                                             read_only ? 0444 : 0644);
  return changed(c, result);
}

VolumeResult<Volume::Space> SmbDrive::space() const {
  SMBCCTX* c = context();
  struct statvfs vfs {};
  const std::string where = url({}) + "/";
  if (c == nullptr || smbc_getFunctionStatVFS(c)(c, const_cast<char*>(where.c_str()), &vfs) != 0) {
    const int error = c == nullptr ? EIO : errno;
    note_failure(error, false);
    return HostError{error};
  }
  const std::uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  return Space{static_cast<std::uint64_t>(vfs.f_bavail) * unit, static_cast<std::uint64_t>(vfs.f_blocks) * unit};
}

}  // namespace quillbox::platform::dos
