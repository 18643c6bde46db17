// Append-copy: adds the whole of one file to the end of another, over the destination's
// end-of-file mark, and gives the destination the source's date and time. Sending uses it to add
// a finished message from the staging file to the recipient's message file.
#pragma once

#include <cstdint>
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
