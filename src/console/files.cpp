// Sequential text files by caller-chosen handle, over the INT 21h handle functions. Each file's
// DOS handle, the column of the line being written and a small read-ahead buffer live in the
// console's state block.
#include "console/console.h"
#include "pc/dos_errors.h"
#include "pc/dos_functions.h"
#include "platform/dos_call.h"

namespace quillbox::console {

namespace {

namespace dos = pc::dos_function;
constexpr std::uint8_t kReadDenyNone = 0x40;  // message files are read by every station at once
constexpr std::uint8_t kEndOfFileMark = 0x1A;
constexpr char kQuote = '"', kComma = ',', kCarriageReturn = '\r', kLineFeed = '\n';

// Joins the call's wording and DOS's code into one report: "read error" with code 5 becomes "read
// error (DOS error 5)".
std::string dos_error(const std::string& what, std::uint16_t error) {
  return what + " (DOS error " + std::to_string(error) + ")";
}

}  // namespace

// Handles index the slot table from 1, so this check must come before any slot access: slot() does
// no range check of its own, and a handle of 0 or 9 would address bytes outside the table.
void Console::require_handle(int handle) const {
  if (handle < 1 || handle > kMaxHandles) fail("bad file handle " + std::to_string(handle));
}

// Tests range, then closed, then direction, so each misuse gets its own report. The order matters:
// a closed slot also differs from the wanted mode and would otherwise be reported as open the
// other way.
void Console::require_mode(int handle, FileMode mode) const {
  require_handle(handle);
  const FileMode open_as = block().mode(handle);
  if (open_as == FileMode::Closed) fail("file handle " + std::to_string(handle) + " is not open");
  if (open_as != mode) fail("file handle " + std::to_string(handle) + " is open the other way");
}

// Answers false for a handle out of range instead of failing, and the range test comes first so
// that no slot outside the table is read.
bool Console::is_open(int handle) const {
  return handle >= 1 && handle <= kMaxHandles && block().mode(handle) != FileMode::Closed;
}

// Meaningful only while the slot is open: closing changes the mode alone and leaves the old DOS
// handle in the slot.
std::uint16_t Console::dos_handle(int handle) const {
  return block().word(StateBlock::slot(handle, block::kSlotDosHandle));
}

// A drive that is not ready, a write-protected disk and the like make the call fail (DOS error
// 83) like any other failure, so DOS never asks the user "Abort, Retry, Fail?" - also outside a
// pop-up, where no kernel handler answers for the program.
void Console::file_call(std::uint8_t function, platform::Regs& r) {
  // The answer routine sits at a fixed place inside the state block, and is installed only when no
  // code is found there yet.
  StateBlock b = block();
  const FarPtr answer{b.segment(), b.offset_of(block::kCriticalAnswer)};
  if (!m_.has_code(answer))
    m_.install_code(answer, "console critical-error answer", [](platform::Machine&, platform::Regs& a) { a.set_al(pc::dos_error::kAnswerFail); });
  // The scope has to be alive during the DOS call on the next line. That call's result registers
  // replace the caller's, so callers read the carry flag and AX from the same r they passed in.
  const platform::CriticalErrorScope scope(m_, answer);
  r = platform::dos_call(m_, function, r);
}

// Puts the name where DOS can reach it, as DS:DX into the state block. The buffer holds 112 bytes
// including the closing zero, so 111 characters is the longest name. An embedded zero is refused
// because DOS would take it as the end of the name.
void Console::put_name(std::string_view name) {
  if (name.empty() || name.size() >= block::kNameBufferSize || name.find('\0') != std::string_view::npos)
    fail("bad file name \"" + std::string(name) + "\"");
  StateBlock b = block();
  b.memory().write_asciiz(b.segment(), b.offset_of(block::kNameBuffer), std::string(name));
}

void Console::open_for_reading(int handle, std::string_view name) {
  require_handle(handle);
  if (is_open(handle)) fail("file handle " + std::to_string(handle) + " is already open");
  put_name(name);
  StateBlock b = block();
  platform::Regs r;
  r.set_al(kReadDenyNone);
  r.ds = b.segment();
  r.dx = b.offset_of(block::kNameBuffer);
  file_call(dos::kOpen, r);
  if (r.cf()) fail(dos_error("cannot open \"" + std::string(name) + "\"", r.ax));
  // Until the slot is filled in below, this local is the only record of the DOS handle, which is
  // why the device test and the close take it directly.
  const std::uint16_t opened = r.ax;
  // A character device never ends (CLOCK$ gives its record at every read): a file that is read
  // to its end must be a file.
  if (is_device(opened)) {
    platform::Regs c;
    c.bx = opened;
    file_call(dos::kClose, c);
    fail("\"" + std::string(name) + "\" is a device, not a file");
  }
  b.set_word(StateBlock::slot(handle, block::kSlotDosHandle), opened);
  // Equal position and length mean an empty buffer, so the first peek goes to DOS. It also drops
  // what an earlier file left in this slot.
  b.set_byte(StateBlock::slot(handle, block::kSlotReadPos), 0);
  b.set_byte(StateBlock::slot(handle, block::kSlotReadLength), 0);
  b.set_word(StateBlock::slot(handle, block::kSlotColumn), 1);
  // The mode is set last: a failure further up leaves the slot closed and free for another open.
  b.set_byte(StateBlock::slot(handle, block::kSlotMode), static_cast<std::uint8_t>(FileMode::Reading));
}

// A query that itself fails counts as "not a device", so the open goes ahead.
bool Console::is_device(std::uint16_t opened) {
  platform::Regs r;
  r.set_al(dos::kGetDeviceInformation);
  r.bx = opened;
  file_call(dos::kDeviceControl, r);
  return !r.cf() && (r.dx & dos::kIsDevice) != 0;
}

// The create call empties a file that already exists. The read fields stay untouched, since only
// reading uses them and opening for reading resets them.
void Console::open_for_writing(int handle, std::string_view name) {
  require_handle(handle);
  if (is_open(handle)) fail("file handle " + std::to_string(handle) + " is already open");
  put_name(name);
  StateBlock b = block();
  platform::Regs r;
  r.cx = 0;
  r.ds = b.segment();
  r.dx = b.offset_of(block::kNameBuffer);
  file_call(dos::kCreate, r);
  if (r.cf()) fail(dos_error("cannot create \"" + std::string(name) + "\"", r.ax));
  b.set_word(StateBlock::slot(handle, block::kSlotDosHandle), r.ax);
  b.set_word(StateBlock::slot(handle, block::kSlotColumn), 1);
  b.set_byte(StateBlock::slot(handle, block::kSlotMode), static_cast<std::uint8_t>(FileMode::Writing));
}

// Returns the next byte without consuming it, refilling the buffer when it is used up; nullopt
// means the end. Repeated peeks give the same byte until take_byte moves on.
std::optional<std::uint8_t> Console::peek_byte(int handle) {
  StateBlock b = block();
  const std::uint16_t pos_field = StateBlock::slot(handle, block::kSlotReadPos);
  const std::uint16_t length_field = StateBlock::slot(handle, block::kSlotReadLength);
  const std::uint16_t buffer = b.offset_of(StateBlock::read_buffer(handle));
  if (b.byte(pos_field) >= b.byte(length_field)) {
    platform::Regs r;
    r.bx = dos_handle(handle);
    r.cx = block::kReadBufferSize;
    r.ds = b.segment();
    r.dx = buffer;
    file_call(dos::kRead, r);
    if (r.cf()) fail(dos_error("read error", r.ax));
    b.set_byte(pos_field, 0);
    b.set_byte(length_field, static_cast<std::uint8_t>(std::min<std::uint16_t>(r.ax, block::kReadBufferSize)));
    // DOS reports the end as a read of zero bytes without an error. Position and length are both 0
    // by now, so a later peek asks DOS again.
    if (r.ax == 0) return std::nullopt;
  }
  const std::uint8_t c = b.memory().read8(b.segment(), static_cast<std::uint16_t>(buffer + b.byte(pos_field)));
  if (c == kEndOfFileMark) return std::nullopt;  // reading stops there for good
  return c;
}

// Call only after peek_byte has returned a byte: this moves the position without checking it
// against the length.
void Console::take_byte(int handle) {
  StateBlock b = block();
  const std::uint16_t pos_field = StateBlock::slot(handle, block::kSlotReadPos);
  b.set_byte(pos_field, static_cast<std::uint8_t>(b.byte(pos_field) + 1));
}

bool Console::end_of_file(int handle) {
  require_mode(handle, FileMode::Reading);
  return !peek_byte(handle).has_value();
}

// Reads one comma- or line-separated item. From the line `12 ,"a,b" ,x` three calls return `12`,
// `a,b` and `x`. The separator is consumed with the item, so the end-of-file test is already true
// after the last line's CR LF.
std::string Console::read_item(int handle) {
  require_mode(handle, FileMode::Reading);
  const auto is = [&](char wanted) {
    const auto c = peek_byte(handle);
    return c && *c == static_cast<std::uint8_t>(wanted);
  };
  // One comma, or one CR with the LF after it, ends the item.
  const auto take_separator = [&] {
    if (is(kComma)) {
      take_byte(handle);
    } else if (is(kCarriageReturn)) {
      take_byte(handle);
      if (is(kLineFeed)) take_byte(handle);
    }
  };
  bool skipped_blanks = false;
  while (is(' ') || is('\t')) {
    take_byte(handle);
    skipped_blanks = true;
  }
  std::optional<std::uint8_t> c = peek_byte(handle);
  // Blanks with nothing after them are a last line of blanks: an empty item, as the end-of-file
  // test promised there was one more to read.
  if (!c && skipped_blanks) return {};
  if (!c) fail("read past the end of the file");
  std::string item;
  if (*c == kQuote) {
    take_byte(handle);
    // Inside quotes commas, line ends and blanks belong to the item. A missing closing quote lets
    // it run to the end of the file.
    while ((c = peek_byte(handle)) && *c != kQuote) {
      item += static_cast<char>(*c);
      take_byte(handle);
    }
    if (c) take_byte(handle);
    while (is(' ')) take_byte(handle);
    take_separator();
    return item;
  }
  while ((c = peek_byte(handle)) && *c != kComma && *c != kCarriageReturn) {
    // A line feed without a carriage return before it neither ends the item nor becomes part of
    // it.
    if (*c != kLineFeed) item += static_cast<char>(*c);
    take_byte(handle);
  }
  take_separator();
  // Trims trailing spaces, not tabs. For an empty item the search gives npos, and npos + 1 wraps
  // to 0, so the erase is harmless.
  item.erase(item.find_last_not_of(' ') + 1);
  return item;
}

void Console::write_bytes(int handle, std::string_view bytes) {
  if (const auto failure = write_or_report(handle, bytes)) fail(*failure);
}

// Returns the failure's text instead of raising it, so that closing can carry on after a failed
// write.
std::optional<std::string> Console::write_or_report(int handle, std::string_view bytes) {
  StateBlock b = block();
  while (!bytes.empty()) {
    // Text goes out through the 256-byte output buffer in pieces: 600 bytes make writes of 256,
    // 256 and 88. Empty text makes no DOS call, which matters because a DOS write of zero bytes
    // cuts the file off at the current position.
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(bytes.size(), block::kOutputBufferSize));
    for (std::uint16_t i = 0; i < n; ++i)
      b.memory().write8(b.segment(), static_cast<std::uint16_t>(b.offset_of(block::kOutputBuffer) + i),
                        static_cast<std::uint8_t>(bytes[i]));
    platform::Regs r;
    r.bx = dos_handle(handle);
    r.cx = n;
    r.ds = b.segment();
    r.dx = b.offset_of(block::kOutputBuffer);
    file_call(dos::kWrite, r);
    if (r.cf()) return dos_error("write error", r.ax);
    // DOS signals a full disk by a short count with the carry clear, so the error test above
    // doesn't catch it.
    if (r.ax < n) return "disk full";
    bytes.remove_prefix(n);
  }
  return std::nullopt;
}

void Console::write_text(int handle, std::string_view text) {
  require_mode(handle, FileMode::Writing);
  write_bytes(handle, text);
  StateBlock b = block();
  const std::uint16_t column = StateBlock::slot(handle, block::kSlotColumn);
  // Each byte counts as one column, control characters included. A failed write never gets here,
  // so the column stays as it was.
  b.set_word(column, static_cast<std::uint16_t>(b.word(column) + text.size()));
}

void Console::write_line(int handle, std::string_view text) {
  require_mode(handle, FileMode::Writing);
  write_bytes(handle, std::string(text) + "\r\n");
  block().set_word(StateBlock::slot(handle, block::kSlotColumn), 1);
}

// Pads with blanks up to the column. From column 5 to 10 it writes 5 blanks; from 30 to 10 it ends
// the line and writes 9; already at the column it writes nothing.
void Console::file_tab_to_column(int handle, int column) {
  require_mode(handle, FileMode::Writing);
  // The upper limit is the largest value the slot's 16-bit column field can hold.
  if (column < 1 || column > 0xFFFF) fail("tab to column " + std::to_string(column));
  const int at = block().word(StateBlock::slot(handle, block::kSlotColumn));
  if (at > column) {
    write_line(handle, "");
    write_text(handle, std::string(static_cast<std::size_t>(column - 1), ' '));
  } else {
    write_text(handle, std::string(static_cast<std::size_t>(column - at), ' '));
  }
}

void Console::forget_file(int handle) {
  block().set_byte(StateBlock::slot(handle, block::kSlotMode), static_cast<std::uint8_t>(FileMode::Closed));
}

// A handle out of range fails, but closing one that is not open quietly succeeds.
void Console::close(int handle) {
  require_handle(handle);
  if (const auto failure = close_or_report(handle)) fail(*failure);
}

std::optional<std::string> Console::close_or_report(int handle) {
  if (!is_open(handle)) return std::nullopt;
  // A failed end mark fails the close, but the handle is closed all the same.
  const std::optional<std::string> mark_failed =
      block().mode(handle) == FileMode::Writing ? write_or_report(handle, std::string_view("\x1A", 1)) : std::nullopt;
  platform::Regs r;
  r.bx = dos_handle(handle);
  file_call(dos::kClose, r);
  // The slot is freed whether or not DOS accepted the close, so the caller can use the handle
  // again. If the end mark failed as well, that earlier failure is the one reported.
  forget_file(handle);
  if (mark_failed) return mark_failed;
  if (r.cf()) return dos_error("close error", r.ax);
  return std::nullopt;
}

void Console::close_all() {
  // Ending or abandoning a stretch: every file goes, whatever a close reports.
  for (int handle = 1; handle <= kMaxHandles; ++handle) close_or_report(handle);
}

}  // namespace quillbox::console
