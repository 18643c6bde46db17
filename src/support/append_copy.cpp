#include "support/append_copy.h"

#include <string>

#include "support/tickdely.h"

namespace quillbox::support {

namespace {

// What one append-copy has open and holds, so every way out closes exactly that.
struct AppendState {
  std::int16_t source = 0, destination = 0;
  bool source_open = false, destination_open = false, locked = false;
};

std::int16_t open_file(Machine& m, const ProgramData& data, std::string_view name, int mode, std::int16_t& handle,
                       bool& opened) {
  std::int16_t result = kResultOk;
  file_open_close(m, data, kActionOpen, name, mode, 0, handle, result);
  opened = result == kResultOk;
  return result;
}

// Source to destination, one buffer at a time, until a read comes back short of a full buffer.
std::int16_t copy_contents(Machine& m, const ProgramData& data, const AppendState& s) {
  const auto buffer = static_cast<std::uint16_t>(data.transfer_buffer_segment().get());
  for (;;) {
    std::int16_t result = kResultOk;
    std::uint16_t read = kTransferBufferBytes;
    file_block_transfer(m, data, s.source, kFunctionRead, 0, buffer, 0, read, result);
    if (result != kResultOk) return result;
    // A write of no bytes would cut the destination at its end-of-file mark.
    if (read == 0) return kResultOk;
    std::uint16_t written = read;
    file_block_transfer(m, data, s.destination, kFunctionWrite, 0, buffer, 0, written, result);
    if (result != kResultOk) return result;
    if (written < read) return kResultDiskFull;
    if (read != kTransferBufferBytes) return kResultOk;
  }
}

std::int16_t copy_date_and_time(Machine& m, const ProgramData& data, const AppendState& s) {
  std::string time_text = "00:00:00", date_text = "00-00-00";
  std::int16_t result = kResultOk;
  file_date_time(m, data, s.source, kDateTimeGet, time_text, date_text, result);
  if (result != kResultOk) return result;
  file_date_time(m, data, s.destination, kDateTimeSet, time_text, date_text, result);
  return result;
}

std::int16_t append_locked(Machine& m, const ProgramData& data, AppendState& s) {
  std::int16_t result = acquire_append_lock(m, data, s.destination, s.locked);
  if (result != kResultOk) return result;
  std::uint32_t length = 0;
  file_length(m, data, s.destination, length, result);
  if (result == kResultOk) file_position_for_appending(m, data, s.destination, result);
  if (result == kResultOk) {
    result = copy_contents(m, data, s);
    // A record cut short (the disk filled, the drive went away) must not stay over the file's
    // end-of-file mark: the file would end in half a record and no mark. Put the end back.
    if (result != kResultOk) {
      std::int16_t restored = kResultOk;
      file_restore_end(m, data, s.destination, length, restored);
    }
  }
  if (s.locked) {
    release_append_lock(m, data, s.destination);
    s.locked = false;
  }
  return result;
}

}  // namespace

std::int16_t acquire_append_lock(Machine& m, const ProgramData& data, std::int16_t handle, bool& locked) {
  locked = false;
  const std::uint32_t start = bios_tick_count(m);
  for (;;) {
    std::int16_t result = kResultOk;
    file_region_lock(m, data, handle, kRegionLock, kAppendLockOffset, kAppendLockLength, result);
    if (result == kResultOk) {
      locked = true;
      return kResultOk;
    }
    if (result == dos_error_result(pc::dos_error::kErrorInvalidFunction)) return kResultOk;
    if (result != kResultLockUnavailable) return result;
    if (ticks_between(start, bios_tick_count(m)) >= kAppendLockWaitTicks) return kResultLockUnavailable;
    tick_delay(m, 1);
  }
}

void release_append_lock(Machine& m, const ProgramData& data, std::int16_t handle) {
  std::int16_t result = kResultOk;  // a lock left behind goes with the close
  file_region_lock(m, data, handle, kRegionUnlock, kAppendLockOffset, kAppendLockLength, result);
}

std::int16_t append_copy(Machine& m, const ProgramData& data, std::string_view source, std::string_view destination) {
  AppendState s;
  std::int16_t result = open_file(m, data, source, kSourceOpenMode, s.source, s.source_open);
  if (result == kResultOk) result = open_file(m, data, destination, kDestinationOpenMode, s.destination, s.destination_open);
  if (result == kResultOk) result = append_locked(m, data, s);
  if (result == kResultOk) result = copy_date_and_time(m, data, s);

  if (s.source_open) close_file(m, data, s.source);  // a failure here is not reported
  if (s.destination_open) {
    const std::int16_t closed = close_file(m, data, s.destination);
    if (closed != kResultOk) result = closed;
  }
  return result;
}

}  // namespace quillbox::support
