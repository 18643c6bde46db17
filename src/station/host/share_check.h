// Whether a station's message directory lies on a file system that keeps byte-range locks to
// one client. The append lock is a byte-range lock on the recipient's file; where another
// machine's station cannot see it, two stations append into each other's records. The station
// cannot see another client's locks, so it can only warn by the file system's type.
#pragma once

#include <cstdint>
#include <string>

#include "platform/assembly/settings.h"
#include "station/host/result.h"

namespace quillbox::station {

// The file system types (statfs f_type) known to keep byte-range locks on the client: FUSE
// mounts (the kernel keeps the locks unless the file system daemon implements them, and the
// network clients built on it do not) and the AFS clients (they send whole-file locks only).
bool keeps_locks_local(std::int64_t file_system_type);

// The one-line warning for a file system of `file_system_type` holding `directory`; empty when
// its locks reach the server.
std::string share_warning(std::int64_t file_system_type, const std::string& directory);

// The warning for the host directory of the message directory C:\QX.CFG names, through the
// drive mapping; empty when there is nothing to warn of (or no configuration to tell where the
// messages go: the program then says so itself).
std::string message_directory_warning(const platform::MachineSettings& settings);

// Stations reach one message directory in two ways that exclude each other by different locks: on
// a host directory (a mount of the share) by byte-range locks, on an SMB drive by lock entries
// (".qlock.*") the server holds open. The two never see each other's, so a mix can lose notes.
// A station on a host directory leaves a sign of its kind there (kMountStationSign, a name DOS
// cannot show); this says, once, when the station's message directory holds the other kind's
// sign; empty otherwise. Nothing is said where the directory cannot be found or read.
inline constexpr const char* kMountStationSign = ".quillbox-mount-station";
std::string mixed_access_warning(const platform::MachineSettings& settings);

// Whether every share drive of `settings` answers, connecting to each once; refused saying why
// one cannot be used ("drive S: the server 10.0.0.5:445 does not answer (Connection refused)").
// Said before the PC boots, as a missing shared directory is, rather than as an empty drive later.
Result<void> check_share_drives(const platform::MachineSettings& settings);

}  // namespace quillbox::station
