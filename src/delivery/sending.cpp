#include "delivery/sending.h"

#include "compose/form.h"
#include "compose/form_layout.h"
#include "delivery/dos_devices.h"
#include "delivery/message_files.h"
#include "delivery/message_record.h"
#include "pc/dos_errors.h"
#include "pc/interrupts.h"
#include "support/append_copy.h"
#include "startup/failure_traps.h"
#include "startup/file_handles.h"
#include "support/file_routines.h"

namespace quillbox::delivery {
namespace {

// The staging file could not be written; the console does not say why.
constexpr std::int16_t kResultStagingFailed = -1;
constexpr int kReadDenyNone = 0x40;

static_assert(kSendingNotice.size() == compose::kSendKeyText.size());
static_assert(kNotSentNotice.size() == compose::kSendKeyText.size());
static_assert(kBadRecipientNotice.size() == compose::kSendKeyText.size());

void show_on_hint_line(Program& p, int foreground, std::string_view text) {
  p.console.set_colours(foreground, p.data.main_background().get());
  p.console.place_cursor(compose::kSendKeyLabel.row, compose::kSendKeyLabel.column);
  p.console.print(text);
}

void close_if_open(Program& p, int handle) {
  if (!p.console.is_open(handle)) return;
  try {
    p.console.close(handle);
  } catch (const console::Failure&) {
    // the file is given up either way; the send already counts as failed
  }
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
  try {
    p.console.open_for_writing(kStagingHandle, kStagingFileName);
    for (const auto& line : record_lines(form_values(p))) p.console.write_line(kStagingHandle, line);
    p.console.close(kStagingHandle);
    return support::kResultOk;
  } catch (const console::Failure&) {
    close_if_open(p, kStagingHandle);
    return kResultStagingFailed;
  }
}

// DOS calls for creating a missing message file.
constexpr std::uint8_t kCreateNewFile = 0x5B, kWriteHandle = 0x40, kCloseHandle = 0x3E;
constexpr std::uint8_t kEndOfFileMark = 0x1A;

std::int16_t dos_call(Program& p, platform::Regs& r) {
  p.m.int_(pc::interrupt::kDos, r);
  return r.cf() ? support::dos_error_result(r.ax) : support::kResultOk;
}

// Creates the file holding only its end-of-file mark, and only if no file of that name exists:
// a station that finds the file missing at the same moment as another must not empty what the
// other has appended meanwhile. A file that turns up in between counts as made.
std::int16_t create_missing_file(Program& p, std::string_view message_file) {
  platform::Memory& mem = p.data.memory();
  const platform::FarPtr name = p.data.at(program::layout::kScratch);
  const auto mark_offset = static_cast<std::uint16_t>(name.offset + message_file.size() + 1);
  for (std::size_t i = 0; i < message_file.size(); ++i)
    mem.write8(name.segment, static_cast<std::uint16_t>(name.offset + i), static_cast<std::uint8_t>(message_file[i]));
  mem.write8(name.segment, static_cast<std::uint16_t>(name.offset + message_file.size()), 0);
  mem.write8(name.segment, mark_offset, kEndOfFileMark);

  platform::Regs r;
  r.set_ah(kCreateNewFile);
  r.ds = name.segment;
  r.dx = name.offset;
  std::int16_t result = dos_call(p, r);
  if (result == support::dos_error_result(pc::dos_error::kErrorFileExists)) return support::kResultOk;
  if (result != support::kResultOk) return result;
  const std::uint16_t handle = r.ax;

  platform::Regs w;
  w.set_ah(kWriteHandle);
  w.bx = handle;
  w.cx = 1;
  w.ds = name.segment;
  w.dx = mark_offset;
  result = dos_call(p, w);
  if (result == support::kResultOk && w.ax != 1) result = support::kResultDiskFull;

  platform::Regs c;
  c.set_ah(kCloseHandle);
  c.bx = handle;
  const std::int16_t closed = dos_call(p, c);
  return result != support::kResultOk ? result : closed;
}

// A missing message file is created; any other failure of the test is reported and nothing is
// created.
std::int16_t make_sure_file_exists(Program& p, std::string_view message_file) {
  program::arm(p, program::Trap::RecipientFile);
  std::int16_t handle = 0, result = support::kResultOk;
  support::file_open_close(p.m, p.data, support::kActionOpen, message_file, kReadDenyNone, 0, handle, result);
  if (result == support::kResultOk) {
    support::file_open_close(p.m, p.data, support::kActionOpen, "", 0, 0, handle, result);
    return support::kResultOk;
  }
  if (result != support::dos_error_result(pc::dos_error::kErrorFileNotFound)) return result;
  return create_missing_file(p, message_file);
}

}  // namespace

bool refuse_unplain_recipient(Program& p) {
  // A device's name would send the note to the device: DOS opens a device whatever the
  // directory and extension around its name.
  const std::string name = delivery_name(p.data.recipient().get());
  if (is_plain_file_name(name) && !is_dos_device(p.m, name)) return false;
  show_on_hint_line(p, compose::kMarkColour, kBadRecipientNotice);
  program::wait_for_a_key(p);
  show_on_hint_line(p, compose::kLabelColour, compose::kSendKeyText);
  return true;
}

std::int16_t deliver_the_message(Program& p, std::string_view message_file) {
  std::int16_t result = write_staging_file(p);
  if (result == support::kResultOk) result = make_sure_file_exists(p, message_file);
  if (result == support::kResultOk) result = support::append_copy(p.m, p.data, kStagingFileName, message_file);
  return result;
}

}  // namespace quillbox::delivery

namespace quillbox::program {

void send_the_message(Program& p) {
  using namespace delivery;
  show_on_hint_line(p, compose::kMarkColour, kSendingNotice);
  const std::string message_file =
      message_file_name(p.data.message_directory().get(), delivery_name(p.data.recipient().get()));
  if (deliver_the_message(p, message_file) != support::kResultOk) {
    show_on_hint_line(p, compose::kMarkColour, kNotSentNotice);
    program::wait_for_a_key(p);
  }
  compose::place_cursor_at_application_position(p);
  end_the_popup(p);
}

}  // namespace quillbox::program
