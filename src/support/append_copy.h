// Append-copy: adds the whole of one file to the end of another, over the destination's
// end-of-file mark, and gives the destination the source's date and time. Sending uses it to add
// a finished message from the staging file to the recipient's message file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "core/program_data.h"
#include "support/file_routines.h"

namespace quillbox::support {

constexpr std::uint16_t kTransferBufferBytes = 60000;
constexpr int kSourceOpenMode = 0x00;       // read only, compatibility sharing
constexpr int kDestinationOpenMode = 0x41;  // write only, deny none: other stations may read meanwhile

// Every appender (and whoever empties a message file) locks the same one byte, far beyond any
// message file's end, so appends and erases of one file take turns while readers, which never
// touch that byte, read on.
constexpr std::uint32_t kAppendLockOffset = 0x7FFFFFFF;
constexpr std::uint32_t kAppendLockLength = 1;
constexpr std::uint32_t kAppendLockWaitTicks = 91;  // about five seconds of clock ticks
// The lock stayed taken by another station for the whole wait.
constexpr std::int16_t kResultLockUnavailable = dos_error_result(pc::dos_error::kErrorLockViolation);

// The append lock that needs nothing of DOS but its directory calls, honoured by every station
// beside the region lock above, which a DOS without sharing support (DOSBox on a host
// directory, DOS without its sharing module) does not have: the directory NAME.QLK beside
// NAME.MSG, made with function 39h, which the host or the server makes in one call, so of
// stations making it at the same moment exactly one succeeds (a create-new, 5Bh, is a look and
// then a create that empties what is there on some DOSes, and would let two in). The holder
// writes its owner text (user name and clock) into NAME.QLK\OWNER. A waiter looks at it every
// kLockOwnerLookTicks; one that sees the same owner text at every look for
// kLockDirectoryStaleTicks takes the lock as a dead station's, waiting for that beyond its usual
// wait: under NAME.QLK\TAKE, made with 39h too, so of two waiters only one clears it, and only
// while the owner text is still the one it judged stale. The README's fleet table says more.
constexpr std::string_view kLockDirectoryExtension = ".QLK";
constexpr std::string_view kLockOwnerName = "\\OWNER";
constexpr std::string_view kLockTakeName = "\\TAKE";
// About fifteen seconds: no live append holds the lock that long, not on a loaded machine nor
// over a server that stalls for seconds.
constexpr std::uint32_t kLockDirectoryStaleTicks = 273;
constexpr std::uint32_t kLockOwnerLookTicks = 16;
constexpr std::uint32_t kLockReleaseTries = 18;  // ticks: a waiter reading OWNER, a taker's TAKE, keep it a moment

// NAME.QLK beside the message file NAME.MSG (any extension; none also works).
std::string lock_directory_of(std::string_view message_file);

// Makes the lock directory of `message_file`, waiting for another station's for up to
// kAppendLockWaitTicks, or until a dead station's is taken over. Gives 0 with `held` set,
// kResultLockUnavailable, or the result code of a DOS call that failed otherwise.
std::int16_t acquire_lock_directory(Machine& m, const ProgramData& data, std::string_view message_file, bool& held);
void release_lock_directory(Machine& m, const ProgramData& data, std::string_view message_file);

// Both append locks on the open message file `file`: the lock directory, then the region lock.
// The region lock goes before the file is closed, the lock directory only after: a DOS may keep
// written bytes until the close (DOSBox keeps them in its own buffers), and none of ours may
// land after another station's append.
struct AppendLock {
  bool directory = false;
  bool region = false;
};
std::int16_t take_append_lock(Machine& m, const ProgramData& data, std::string_view file, std::int16_t handle,
                              AppendLock& held);
void give_up_region_lock(Machine& m, const ProgramData& data, std::int16_t handle, AppendLock& held);
void give_up_lock_directory(Machine& m, const ProgramData& data, std::string_view file, AppendLock& held);

// Takes the append lock on an open file, trying again every tick for up to kAppendLockWaitTicks.
// Gives 0 with `locked` set, kResultLockUnavailable, or another result code of the lock call. On a
// DOS that has no region locks (invalid function) it gives 0 with `locked` clear.
std::int16_t acquire_append_lock(Machine& m, const ProgramData& data, std::int16_t handle, bool& locked);
void release_append_lock(Machine& m, const ProgramData& data, std::int16_t handle);

// Appends `source` to `destination` (both names without a zero byte) through the transfer
// buffer, holding the append lock from positioning to the last write. Gives a result code: 0,
// a file routine's code, kResultDiskFull when fewer bytes were written than read, or
// kResultLockUnavailable.
std::int16_t append_copy(Machine& m, const ProgramData& data, std::string_view source, std::string_view destination);

}  // namespace quillbox::support
