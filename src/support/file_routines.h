// DOS file routines that report every failure, critical device errors included, as a result code:
// open-close, block transfer (with the 7-byte header forms), file date-time and region locks. Each
// puts its own critical-error handler on interrupt 24h for the length of the call, so DOS never
// asks the user to abort, retry or fail, and puts the previous vector back on every way out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/dos_errors.h"
#include "platform/machine.h"
#include "core/program_data.h"

namespace quillbox::support {

using platform::Machine;
using program::ProgramData;

// Result codes. Argument errors and critical-error numbers share values.
constexpr std::int16_t kResultOk = 0;
constexpr std::int16_t kResultBadAction = 1;    // open-close action outside 0-3; date-time function not 1 or 2
constexpr std::int16_t kResultShortText = 2;    // date-time text shorter than 8 characters
constexpr std::int16_t kResultBadFunction = 3;  // block transfer function not 0, 1, 10, 11
constexpr std::int16_t kResultDiskFull = 10;    // append-copy wrote fewer bytes than it read
constexpr std::int16_t kResultWriteProtected = 255;  // critical error 0
constexpr std::int16_t kResultDosError = 256;        // + the DOS error number

constexpr std::int16_t dos_error_result(std::uint16_t n) { return static_cast<std::int16_t>(kResultDosError + n); }

// Open-close actions.
constexpr int kActionOpen = 0;
constexpr int kActionCreate = 1;
constexpr int kActionOpenAlso = 2;
constexpr int kActionOpenForAppending = 3;

// Block transfer functions.
constexpr int kFunctionRead = 0;
constexpr int kFunctionWrite = 1;
constexpr int kFunctionReadAfterHeader = 10;
constexpr int kFunctionWriteAfterHeader = 11;
constexpr std::uint8_t kHeaderMark = 0xFD;
constexpr std::uint8_t kEndOfFileMark = 0x1A;
constexpr std::uint16_t kHeaderSize = 7;
constexpr std::uint16_t kProgramDataSegment = 0xFFFF;  // buffer segment meaning the program's data segment

// Date-time functions.
constexpr int kDateTimeGet = 1;
constexpr int kDateTimeSet = 2;
constexpr std::size_t kDateTimeTextLength = 8;

// Region lock functions (DOS function 5Ch).
constexpr int kRegionLock = 0;
constexpr int kRegionUnlock = 1;

// `name` is the file's name without its zero byte. An empty name closes `handle`, whatever the
// action; actions 0 and 2 open with DOS open mode `mode`, 1 creates (or empties) with DOS file
// attribute `attribute`, 3 opens and then positions for appending: on the last byte of a file
// that is not empty, so the next write replaces its end-of-file mark; at 0 for an empty file. A
// file that opened but could not be positioned is closed again. The new handle goes to `handle`.
void file_open_close(Machine& m, const ProgramData& data, int action, std::string_view name, int mode, int attribute,
                     std::int16_t& handle, std::int16_t& result);

// ---- typed results for the routines' callers ----
// The result code of a file routine with what it made: the handle an open gave, or the bytes a
// transfer moved. The routines above stay as the program's routines take and give their values;
// these wrappers only gather them.
struct [[nodiscard]] FileResult {
  std::int16_t code = kResultOk;
  std::int16_t handle = 0;
  bool ok() const { return code == kResultOk; }
};
struct [[nodiscard]] TransferResult {
  std::int16_t code = kResultOk;
  std::uint16_t count = 0;  // bytes moved
  bool ok() const { return code == kResultOk; }
};
FileResult open_file(Machine& m, const ProgramData& data, std::string_view name, int mode);      // action 0
FileResult create_file(Machine& m, const ProgramData& data, std::string_view name, int attribute);  // action 1
std::int16_t close_file(Machine& m, const ProgramData& data, std::int16_t handle);
// Moves `count` bytes between the file and `buffer_offset` in the program's data segment.
TransferResult transfer(Machine& m, const ProgramData& data, std::int16_t handle, int function,
                        std::uint16_t buffer_offset, std::uint16_t count);

// Places an open file for appending, as action 3 of open-close does after opening.
void file_position_for_appending(Machine& m, const ProgramData& data, std::int16_t handle, std::int16_t& result);
// The length of an open file (its position is left at the end).
void file_length(Machine& m, const ProgramData& data, std::int16_t handle, std::uint32_t& length,
                 std::int16_t& result);
// Gives a file the length it had before an append began, ending in the end-of-file mark the
// append wrote over: the mark at length - 1 (when the file was not empty), then the file cut at
// length with a write of no bytes.
void file_restore_end(Machine& m, const ProgramData& data, std::int16_t handle, std::uint32_t length,
                      std::int16_t& result);

// Moves `count` bytes between the file and buffer_segment:buffer_offset (segment FFFFh meaning the
// program's data segment); `count` receives the bytes actually moved. A `position` other than 0
// first places the file there, from its start. Functions 10 and 11 read (and skip) or write the
// 7-byte header 0FDh, segment, offset, count before the data.
void file_block_transfer(Machine& m, const ProgramData& data, std::int16_t handle, int function,
                         std::uint32_t position, std::uint16_t buffer_segment, std::uint16_t buffer_offset,
                         std::uint16_t& count, std::int16_t& result);

// Gets (1) a file's time and date into "hh:mm:ss" and "mm-dd-yy", writing only the digit pairs,
// or sets (2) them from those pairs. Years from 2000 on give a tens character past '9'.
void file_date_time(Machine& m, const ProgramData& data, std::int16_t handle, int function, std::string& time_text,
                    std::string& date_text, std::int16_t& result);

// Locks (0) or unlocks (1) a byte range of an open file.
void file_region_lock(Machine& m, const ProgramData& data, std::int16_t handle, int function, std::uint32_t offset,
                      std::uint32_t length, std::int16_t& result);

// DOS calls on one name: make or remove a directory, delete a file (pc::dos_function's
// kMakeDirectory, kRemoveDirectory, kDelete).
std::int16_t file_name_call(Machine& m, const ProgramData& data, std::uint8_t function, std::string_view name);
// The DOS attributes of a file or directory by name (function 4300h).
constexpr std::uint16_t kAttributeDirectory = 0x10;
std::int16_t file_attributes(Machine& m, const ProgramData& data, std::string_view name, std::uint16_t& attributes);

// The DOS date and time words and their text forms, as the date-time routine converts them.
void dos_date_to_text(std::uint16_t dos_date, std::string& date_text);
void dos_time_to_text(std::uint16_t dos_time, std::string& time_text);
std::uint16_t text_to_dos_date(const std::string& date_text);
std::uint16_t text_to_dos_time(const std::string& time_text);

}  // namespace quillbox::support
