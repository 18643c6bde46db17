// One DOS drive on a directory of an SMB share, spoken to by the PC itself through the SMB
// client library: no mount, no root, one connection of its own per drive. Names are found as on
// a host directory (listed, matched as DOS shows them) and only ever sent to the server as
// names taken from its own listings below the drive's directory, so no path goes above it.
// The server decides where a link on its side leads (a link out of the share is refused by its
// default "wide links = no"); the drive refuses what the server marks as a reparse point.
//
// Locks: the client library has no byte-range locks, so DOS's region lock on a file is a lock
// entry beside the file (a name DOS cannot show), held open by the server with a deny-all share
// mode while any region of the file is locked through that open file. The server refuses a
// second such open from any client and drops it when its holder's connection ends, so it
// excludes every station that reaches the file through a share drive, whichever host it runs
// on, and a station that dies leaves nothing held. The entry stays when released: removing it
// would race a station that found its name just before. It is coarser than DOS (a lock on any region
// excludes another opener's lock on any other region of the file), never looser; it does not
// exclude programs that lock the file by other means. A holder whose write went unanswered (the
// server stalled past the timeout) keeps the lock through its release until the server has let go
// of the old connection and the late write has shown, or has not within a call's bound.
//
// Faults: a server that does not answer (gone, refusing, or past the timeout) is "not ready", a
// write the server refuses on an open file is "write protect"; the DOS asks INT 24h for both.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/dos/drives/volume.h"
#include "platform/assembly/settings.h"

struct _SMBCCTX;

namespace quillbox::platform::dos {

struct ShareCredentials {
  std::string user, password, domain;
};

// Reads a credentials file of username=, password= and domain= lines (blanks around '=' and
// lines starting with '#' ignored). An error text, empty when read; a file that others than its
// owner may read or write is refused, as it holds a password in the clear.
std::string read_share_credentials(const std::filesystem::path& file, ShareCredentials& out);

// Why a station cannot use the drive `where` names, found by connecting and listing its
// directory once: its credentials file unusable, the server unreachable, the share or the
// directory missing, access denied. Empty when the drive answers.
std::string share_drive_problem(const ShareDrive& where);

// Whether the drive's directory `from_root` holds an entry `name` (any name, also one DOS cannot
// show), as the server lists it; false when it cannot tell.
bool share_entry_exists(const ShareDrive& where, const std::vector<std::string>& from_root, const std::string& name);

class SmbDrive final : public Volume {
 public:
  explicit SmbDrive(ShareDrive where);
  ~SmbDrive() override;
  SmbDrive(const SmbDrive&) = delete;
  SmbDrive& operator=(const SmbDrive&) = delete;

  VolumeResult<HostEntry> find(const std::vector<std::string>& dos_parts, bool must_exist) const override;
  std::vector<DirectoryEntry> list(const HostPlace& directory) const override;
  VolumeResult<std::unique_ptr<OpenedFile>> open_file(const HostPlace& place, int flags, mode_t mode = 0) const override;
  VolumeResult<void> remove(const HostPlace& place) const override;
  VolumeResult<void> make_directory(const HostPlace& place) const override;
  VolumeResult<void> remove_directory(const HostPlace& place) const override;
  VolumeResult<void> rename(const HostPlace& from, const HostPlace& to) const override;
  VolumeResult<void> set_read_only(const HostPlace& place, bool read_only) const override;
  VolumeResult<Space> space() const override;
  std::uint8_t take_fault() const override;

  // The URL of a place (or of the drive's directory, for no names), for the library.
  std::string url(const std::vector<std::string>& from_root, const std::string& name = {}) const;
  // Notes a failed call: errno values that mean the server is out of reach become a fault.
  void note_failure(int error, bool writing) const;
  _SMBCCTX* context() const;
  // How long one call to the server may take.
  std::chrono::milliseconds call_bound() const { return std::chrono::milliseconds(where_.timeout_ms); }
  // Why the credentials file could not be read; empty when it was (or none was named). A drive
  // whose file could not be read never connects.
  const std::string& credentials_problem() const { return credentials_problem_; }

 private:
  struct Listed;
  std::optional<std::vector<Listed>> list_names(const std::vector<std::string>& directory) const;
  // The result of a call that changes the share (0 when done), its failure noted.
  VolumeResult<void> changed(_SMBCCTX* c, int result) const;

  ShareDrive where_;
  ShareCredentials credentials_;
  std::string credentials_problem_;
  mutable _SMBCCTX* context_ = nullptr;
  mutable std::uint8_t fault_ = 0;
};

}  // namespace quillbox::platform::dos
