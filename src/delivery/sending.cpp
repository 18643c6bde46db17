#include "delivery/sending.h"

#include "console/failure_catch.h"
#include "delivery/message_files.h"
#include "delivery/message_record.h"
#include "pc/dos_errors.h"
#include "pc/dos_functions.h"
#include "platform/dos_call.h"
#include "support/append_copy.h"
#include "core/failure_traps.h"
#include "core/file_handles.h"
#include "support/file_routines.h"

namespace quillbox::delivery {
namespace {

// The staging file could not be written; the console does not say why.
constexpr std::int16_t kResultStagingFailed = -1;
constexpr int kReadDenyNone = 0x40;

void close_if_open(Program& p, int handle) {
  if (!p.console.is_open(handle)) return;
  // the file is given up either way; the send already counts as failed
  console::FailureReport ignored;
  console::run_catching_failures([&p, handle] { p.console.close(handle); }, ignored);
}

RecordValues form_values(Program& p) {
  RecordValues v;
  v.date_text = p.data.date_text().get();
  v.time_text = p.data.time_text().get();
  v.from = p.data.from().get();
  v.of = p.data.of().get();
  v.phone = p.data.phone().get();
  v.urgent = p.data.urgent().get();
  for (int i = 0; i < kBoxCount; ++i) v.box_marks[static_cast<std::size_t>(i)] = p.data.box_mark(i).get();
  v.sender = p.data.user_name().get();
  return v;
}

std::int16_t write_staging_file(Program& p) {
  console::FailureReport failure;
  const bool written = console::run_catching_failures(
      [&p] {
        p.console.open_for_writing(kStagingHandle, kStagingFileName);
        for (const auto& line : record_lines(form_values(p))) p.console.write_line(kStagingHandle, line);
        p.console.close(kStagingHandle);
      },
      failure);
  if (written) return support::kResultOk;
  close_if_open(p, kStagingHandle);
  return kResultStagingFailed;
}

namespace dos = pc::dos_function;
constexpr std::uint8_t kEndOfFileMark = 0x1A;
// What a creation writes: the end-of-file mark alone.
constexpr std::uint32_t kCreatedFileBytes = 1;
constexpr int kWriteDenyNone = support::kDestinationOpenMode;

// One DOS call for creating a missing message file or removing it again, its failure as the
// support routines report one.
std::int16_t dos_call(Program& p, std::uint8_t function, platform::Regs& r) {
  r = platform::dos_call(p.m, function, r);
  return r.cf() ? support::dos_error_result(r.ax) : support::kResultOk;
}

// The zero-terminated name in the routine's working storage, for a DOS call on DS:DX.
platform::FarPtr name_for_dos(Program& p, std::string_view name) {
  platform::Memory& mem = p.data.memory();
  const platform::FarPtr at = p.data.at(program::layout::kScratch);
  for (std::size_t i = 0; i < name.size(); ++i)
    mem.write8(at.segment, static_cast<std::uint16_t>(at.offset + i), static_cast<std::uint8_t>(name[i]));
  mem.write8(at.segment, static_cast<std::uint16_t>(at.offset + name.size()), 0);
  return at;
}

// Creates the file holding only its end-of-file mark, and only if no file of that name exists:
// a station that finds the file missing at the same moment as another must not empty what the
// other has appended meanwhile. A file that turns up in between counts as made; `created` tells
// whether this call made it (its mark written or not).
std::int16_t create_missing_file(Program& p, std::string_view message_file, bool& created) {
  const platform::FarPtr name = name_for_dos(p, message_file);
  const auto mark_offset = static_cast<std::uint16_t>(name.offset + message_file.size() + 1);
  p.data.memory().write8(name.segment, mark_offset, kEndOfFileMark);

  platform::Regs r;
  r.ds = name.segment;
  r.dx = name.offset;
  std::int16_t result = dos_call(p, dos::kCreateNew, r);
  if (result == support::dos_error_result(pc::dos_error::kErrorFileExists)) return support::kResultOk;
  if (result != support::kResultOk) return result;
  created = true;
  const std::uint16_t handle = r.ax;

  platform::Regs w;
  w.bx = handle;
  w.cx = 1;
  w.ds = name.segment;
  w.dx = mark_offset;
  result = dos_call(p, dos::kWrite, w);
  if (result == support::kResultOk && w.ax != 1) result = support::kResultDiskFull;

  platform::Regs c;
  c.bx = handle;
  const std::int16_t closed = dos_call(p, dos::kClose, c);
  return result != support::kResultOk ? result : closed;
}

// A missing message file is created; any other failure of the test is reported and nothing is
// created.
std::int16_t make_sure_file_exists(Program& p, std::string_view message_file, bool& created) {
  program::arm(p, program::Trap::RecipientFile);
  const support::FileResult opened = support::open_file(p.m, p.data, message_file, kReadDenyNone);
  if (opened.ok()) {
    support::close_file(p.m, p.data, opened.handle);
    return support::kResultOk;
  }
  if (opened.code != support::dos_error_result(pc::dos_error::kErrorFileNotFound)) return opened.code;
  return create_missing_file(p, message_file, created);
}

// Removes a message file this send created, if it still holds no more than the creation wrote.
// It is looked at and removed under the append lock, so an append of another station either
// came first (the file is longer and stays) or has not yet begun. Any failure leaves the file.
void remove_if_still_empty(Program& p, std::string_view message_file) {
  const support::FileResult opened = support::open_file(p.m, p.data, message_file, kWriteDenyNone);
  if (!opened.ok()) return;
  bool locked = false;
  if (support::acquire_append_lock(p.m, p.data, opened.handle, locked) == support::kResultOk) {
    std::uint32_t length = 0;
    std::int16_t result = support::kResultOk;
    support::file_length(p.m, p.data, opened.handle, length, result);
    if (result == support::kResultOk && length <= kCreatedFileBytes) {
      const platform::FarPtr name = name_for_dos(p, message_file);
      platform::Regs r;
      r.ds = name.segment;
      r.dx = name.offset;
      dos_call(p, dos::kDelete, r);  // a file DOS will not remove stays as it is
    }
    if (locked) support::release_append_lock(p.m, p.data, opened.handle);
  }
  support::close_file(p.m, p.data, opened.handle);
}

}  // namespace

std::int16_t deliver_the_message(Program& p, std::string_view message_file) {
  std::int16_t result = write_staging_file(p);
  if (result != support::kResultOk) return result;
  bool created = false;
  result = make_sure_file_exists(p, message_file, created);
  if (result == support::kResultOk) result = support::append_copy(p.m, p.data, kStagingFileName, message_file);
  if (result != support::kResultOk && created) remove_if_still_empty(p, message_file);
  return result;
}

SendFailure send_failure(std::int16_t result) {
  using support::dos_error_result;
  namespace error = pc::dos_error;
  switch (result) {
    case support::kResultDiskFull: return SendFailure::DriveFull;
    case error::kCriticalNotReady: return SendFailure::NotReady;
    case support::kResultWriteProtected:
    case dos_error_result(error::kErrorAccessDenied): return SendFailure::NoRightToWrite;
    case support::kResultLockUnavailable: return SendFailure::FileInUse;
    default: return SendFailure::Unknown;
  }
}

std::int16_t deliver_to_recipient(Program& p) {
  const std::string message_file =
      message_file_name(p.data.message_directory().get(), delivery_name(p.data.recipient().get()));
  return deliver_the_message(p, message_file);
}

}  // namespace quillbox::delivery
