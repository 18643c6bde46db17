// Erase and print of the own message file.
#include <string>

#include "core/popup_exit.h"
#include "reader/own_message_file.h"
#include "reader/own_messages.h"
#include "core/failure_traps.h"
#include "support/append_copy.h"
#include "support/file_routines.h"

namespace quillbox::reader {
namespace {

constexpr int kEraseLineWidth = 80;
constexpr int kWriteDenyNone = 0x41;
constexpr std::string_view kPrintNotice = "Printing...  ";
constexpr int kPrintNoticeRow = 22, kPrintNoticeColumn = 44;
constexpr int kPrintNoticeColour = 28;

// An erased file: one line of blanks, its line end and the end-of-file mark.
std::string erased_contents() { return std::string(kEraseLineWidth, ' ') + "\r\n\x1A"; }

using support::kResultOk;

struct OpenFile {
  std::int16_t handle = 0;
  bool open = false;
};

std::int16_t open_or_create(Program& p, const std::string& name, OpenFile& f) {
  support::FileResult opened = support::open_file(p.m, p.data, name, kWriteDenyNone);
  if (opened.code == support::dos_error_result(pc::dos_error::kErrorFileNotFound))
    opened = support::create_file(p.m, p.data, name, 0);
  f.handle = opened.handle;
  f.open = opened.ok();
  return opened.code;
}

// Cuts the file to nothing (a write of no bytes at its start), then writes the erased contents.
// In this order a failure leaves an empty file or part of the erase line; the other way round a
// failed cut would leave the old records behind a second end-of-file mark, where the next
// appended record would land out of every reader's sight.
std::int16_t cut_and_overwrite(Program& p, const OpenFile& f) {
  const std::string contents = erased_contents();
  const platform::FarPtr buffer = p.data.at(program::layout::kScratch);
  for (std::size_t i = 0; i < contents.size(); ++i)
    p.data.memory().write8(buffer.segment, static_cast<std::uint16_t>(buffer.offset + i),
                           static_cast<std::uint8_t>(contents[i]));
  const support::TransferResult cut = support::transfer(p.m, p.data, f.handle, support::kFunctionWrite, buffer.offset, 0);
  if (!cut.ok()) return cut.code;
  const auto size = static_cast<std::uint16_t>(contents.size());
  const support::TransferResult written = support::transfer(p.m, p.data, f.handle, support::kFunctionWrite, buffer.offset, size);
  if (!written.ok()) return written.code;
  return written.count == size ? kResultOk : support::kResultDiskFull;
}

// Empties the file under the same lock the appenders take, so a record being appended is either
// erased whole or lands whole behind the erase line.
std::int16_t erase_file(Program& p, const std::string& name) {
  OpenFile f;
  std::int16_t result = open_or_create(p, name, f);
  support::AppendLock lock;
  if (result == kResultOk) result = support::take_append_lock(p.m, p.data, name, f.handle, lock);
  if (result == kResultOk) result = cut_and_overwrite(p, f);
  support::give_up_region_lock(p.m, p.data, f.handle, lock);
  if (f.open) {
    const std::int16_t closed = support::close_file(p.m, p.data, f.handle);
    if (result == kResultOk) result = closed;
  }
  support::give_up_lock_directory(p.m, p.data, name, lock);
  return result;
}

// One item per line on the printer, until the end of the file. A key stops it and ends the pop-up.
void print_items(Program& p) {
  for (;;) {
    if (p.console.end_of_file(kOwnFileHandle)) return;
    if (p.console.poll_key()) {
      p.console.close(kOwnFileHandle);
      program::place_cursor_at_application_position(p);
      program::end_the_popup(p);
    }
    p.console.print_line_on_printer(p.console.read_item(kOwnFileHandle));
  }
}

}  // namespace
}  // namespace quillbox::reader

namespace quillbox::program {

void erase_own_messages(Program& p) {
  arm(p, Trap::OwnMessageFile);
  // Erase works with result codes so it can hold the append lock; a failure ends the pop-up
  // silently, as the trap would.
  if (reader::erase_file(p, reader::own_message_file(p)) != support::kResultOk) end_the_popup(p);
}

void print_own_messages(Program& p) {
  using namespace reader;
  p.console.set_colours(kPrintNoticeColour, p.data.reader_background().get());
  p.console.place_cursor(kPrintNoticeRow, kPrintNoticeColumn);
  p.console.print(kPrintNotice, true);
  // A failure of the file or the printer runs the own-message file trap: closed, pop-up ended.
  arm(p, Trap::OwnMessageFile);
  p.console.open_for_reading(kOwnFileHandle, own_message_file(p));
  print_items(p);
  p.console.close(kOwnFileHandle);
}

}  // namespace quillbox::program
