#include "support/append_copy.h"

#include "pc/dos_functions.h"

#include <optional>
#include <string>

#include "support/tickdely.h"

namespace quillbox::support {

namespace {

// What one append-copy has open and holds, so every way out closes exactly that.
struct AppendState {
  std::int16_t source = 0, destination = 0;
  bool source_open = false, destination_open = false;
  AppendLock lock;
};

std::int16_t open_tracked(Machine& m, const ProgramData& data, std::string_view name, int mode, std::int16_t& handle,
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

std::int16_t append_locked(Machine& m, const ProgramData& data, std::string_view destination, AppendState& s) {
  std::int16_t result = take_append_lock(m, data, destination, s.destination, s.lock);
  if (result != kResultOk) {
    give_up_region_lock(m, data, s.destination, s.lock);
    return result;
  }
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
  give_up_region_lock(m, data, s.destination, s.lock);
  return result;
}


// ---- the lock directory

constexpr int kReadDenyNone = 0x40;
constexpr std::uint16_t kOwnerTextMost = 32;

// Why a make-directory of the lock was refused: the lock is there (another station holds it);
// nothing is there any more (its holder has just removed it); or something else is in the way
// (a device of that name, a drive that may not be written).
enum class Refusal { LockThere, NothingThere, Other };

Refusal refusal_of(Machine& m, const ProgramData& data, const std::string& lock, std::int16_t result) {
  // DOSBox at times answers "path not found" for a directory that another station has just made
  // or removed beside its cached listing.
  if (result != dos_error_result(pc::dos_error::kErrorAccessDenied) &&
      result != dos_error_result(pc::dos_error::kErrorPathNotFound))
    return Refusal::Other;
  std::uint16_t attributes = 0;
  if (file_attributes(m, data, lock, attributes) != kResultOk) return Refusal::NothingThere;  // or not yet
  return (attributes & kAttributeDirectory) != 0 ? Refusal::LockThere : Refusal::Other;
}

// Who holds the lock, told apart from a later holder of the same name: the user name and the
// clock's tick count.
std::string owner_text(Machine& m, const ProgramData& data) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = data.user_name().get() + " ";
  const std::uint32_t ticks = bios_tick_count(m);
  for (int shift = 28; shift >= 0; shift -= 4) text += kHex[(ticks >> shift) & 0x0F];
  return text;
}

std::int16_t write_owner(Machine& m, const ProgramData& data, const std::string& owner_file, const std::string& text) {
  const FileResult made = create_file(m, data, owner_file, 0);
  if (!made.ok()) return made.code;
  const platform::FarPtr buffer = data.at(program::layout::kScratch);
  for (std::size_t i = 0; i < text.size(); ++i)
    m.memory().write8(buffer.segment, static_cast<std::uint16_t>(buffer.offset + i), static_cast<std::uint8_t>(text[i]));
  const TransferResult written =
      transfer(m, data, made.handle, kFunctionWrite, buffer.offset, static_cast<std::uint16_t>(text.size()));
  const std::int16_t closed = close_file(m, data, made.handle);
  return written.ok() ? closed : written.code;
}

// The owner text; empty when there is none (not yet written, or already gone); nothing when it
// could not be read.
std::optional<std::string> read_owner(Machine& m, const ProgramData& data, const std::string& owner_file) {
  const FileResult opened = open_file(m, data, owner_file, kReadDenyNone);
  if (opened.code == dos_error_result(pc::dos_error::kErrorFileNotFound) ||
      opened.code == dos_error_result(pc::dos_error::kErrorPathNotFound))
    return std::string();
  if (!opened.ok()) return std::nullopt;
  const platform::FarPtr buffer = data.at(program::layout::kScratch);
  const TransferResult read = transfer(m, data, opened.handle, kFunctionRead, buffer.offset, kOwnerTextMost);
  close_file(m, data, opened.handle);
  if (!read.ok()) return std::nullopt;
  std::string text(read.count, '\0');
  for (std::uint16_t i = 0; i < read.count; ++i)
    text[i] = static_cast<char>(m.memory().read8(buffer.segment, static_cast<std::uint16_t>(buffer.offset + i)));
  return text;
}

// Clears a dead station's lock directory whose owner text was `stale` at every look. TAKE makes
// the clearing one station's: a second taker's 39h fails while the first is at it, and a taker
// that comes too late finds TAKE missing from a new holder's lock, or that holder's owner text.
enum class TakeOver { Cleared, NotStale, TakeThere };

TakeOver take_over(Machine& m, const ProgramData& data, const std::string& lock, const std::string& stale) {
  const std::string take = lock + std::string(kLockTakeName), owner = lock + std::string(kLockOwnerName);
  if (file_name_call(m, data, pc::dos_function::kMakeDirectory, take) != kResultOk) return TakeOver::TakeThere;
  const bool still_stale = read_owner(m, data, owner) == stale;
  if (still_stale && !stale.empty()) file_name_call(m, data, pc::dos_function::kDelete, owner);
  file_name_call(m, data, pc::dos_function::kRemoveDirectory, take);
  if (still_stale) file_name_call(m, data, pc::dos_function::kRemoveDirectory, lock);
  return still_stale ? TakeOver::Cleared : TakeOver::NotStale;
}

}  // namespace

std::string lock_directory_of(std::string_view message_file) {
  const std::size_t last_separator = message_file.find_last_of("\\:");
  const std::size_t name_start = last_separator == std::string_view::npos ? 0 : last_separator + 1;
  const std::size_t dot = message_file.find('.', name_start);
  return std::string(message_file.substr(0, dot)) + std::string(kLockDirectoryExtension);
}

std::int16_t acquire_lock_directory(Machine& m, const ProgramData& data, std::string_view message_file, bool& held) {
  held = false;
  const std::string lock = lock_directory_of(message_file), owner = lock + std::string(kLockOwnerName);
  const std::uint32_t start = bios_tick_count(m);
  std::optional<std::string> seen;  // the owner text at the last look
  std::uint32_t seen_since = start, first_look = start, last_look = start;
  bool looked = false, looked_once = false, take_was_there = false;
  // Tries again at once after a lock that went between the make and the look, a few times
  // before it waits a tick as for a lock that is there (many stations take it in turn; DOSBox's
  // look may miss a directory another station made). A name refused for as many ticks without
  // a lock ever seen there (a device, a drive that may not be written) is given up.
  constexpr int kQuickTries = 8;
  int quick_tries = 0, ticks_with_nothing_there = 0;
  bool lock_seen = false;
  for (;;) {
    const std::int16_t made = file_name_call(m, data, pc::dos_function::kMakeDirectory, lock);
    if (made == kResultOk) {
      held = true;
      // Without its owner text the lock still holds; a dead holder's empty one is taken over.
      write_owner(m, data, owner, owner_text(m, data));
      return kResultOk;
    }
    const Refusal refusal = refusal_of(m, data, lock, made);
    if (refusal == Refusal::Other) return made;
    const std::uint32_t now = bios_tick_count(m);
    if (refusal == Refusal::NothingThere && ++quick_tries < kQuickTries) continue;
    if (refusal == Refusal::NothingThere && !lock_seen && ++ticks_with_nothing_there > kQuickTries) return made;
    quick_tries = 0;
    lock_seen = lock_seen || refusal == Refusal::LockThere;
    // The owner text now and then, not at every try: on a server, a look keeps the holder's
    // OWNER from going for as long as it lasts.
    if (!looked || ticks_between(last_look, now) >= kLockOwnerLookTicks) {
      if (!looked_once) first_look = now;
      looked = looked_once = true;
      last_look = now;
      const std::optional<std::string> owner_now = read_owner(m, data, owner);
      if (!owner_now || owner_now != seen) {
        seen = owner_now;
        seen_since = now;
      } else if (ticks_between(seen_since, now) >= kLockDirectoryStaleTicks) {
        const TakeOver taken = take_over(m, data, lock, *seen);
        if (taken != TakeOver::TakeThere) {
          seen.reset();
          looked = false;
          continue;
        }
        // A taker is at it, or died at it: a live one is done long before the next look.
        if (take_was_there) {
          file_name_call(m, data, pc::dos_function::kRemoveDirectory, lock + std::string(kLockTakeName));
          looked = false;  // and take it over at once
          continue;
        }
        take_was_there = true;
      }
    }
    // Stations in turn: given up after the wait. One owner all along may be a dead station:
    // waited for until its lock is taken over.
    const bool one_owner_all_along = seen && seen_since == first_look;
    if (!one_owner_all_along && ticks_between(start, now) >= kAppendLockWaitTicks) return kResultLockUnavailable;
    tick_delay(m, 1);
  }
}

void release_lock_directory(Machine& m, const ProgramData& data, std::string_view message_file) {
  const std::string lock = lock_directory_of(message_file), owner = lock + std::string(kLockOwnerName);
  // A waiter that has OWNER open for its look keeps it (on a server) from going at once.
  for (std::uint32_t tries = 0; tries < kLockReleaseTries; ++tries) {
    file_name_call(m, data, pc::dos_function::kDelete, owner);
    const std::int16_t removed = file_name_call(m, data, pc::dos_function::kRemoveDirectory, lock);
    if (removed == kResultOk || removed == dos_error_result(pc::dos_error::kErrorPathNotFound)) return;
    tick_delay(m, 1);
  }
}

std::int16_t take_append_lock(Machine& m, const ProgramData& data, std::string_view file, std::int16_t handle,
                              AppendLock& held) {
  std::int16_t result = acquire_lock_directory(m, data, file, held.directory);
  if (result == kResultOk) result = acquire_append_lock(m, data, handle, held.region);
  return result;
}

void give_up_region_lock(Machine& m, const ProgramData& data, std::int16_t handle, AppendLock& held) {
  if (held.region) release_append_lock(m, data, handle);
  held.region = false;
}

void give_up_lock_directory(Machine& m, const ProgramData& data, std::string_view file, AppendLock& held) {
  if (held.directory) release_lock_directory(m, data, file);
  held.directory = false;
}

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
  std::int16_t result = open_tracked(m, data, source, kSourceOpenMode, s.source, s.source_open);
  if (result == kResultOk) result = open_tracked(m, data, destination, kDestinationOpenMode, s.destination, s.destination_open);
  if (result == kResultOk) result = append_locked(m, data, destination, s);
  if (result == kResultOk) result = copy_date_and_time(m, data, s);

  if (s.source_open) close_file(m, data, s.source);  // a failure here is not reported
  if (s.destination_open) {
    const std::int16_t closed = close_file(m, data, s.destination);
    if (closed != kResultOk) result = closed;
  }
  give_up_lock_directory(m, data, destination, s.lock);
  return result;
}

}  // namespace quillbox::support
