/*
 * Performs file operations through DOS calls and turns whatever goes wrong into a single result
 * number. Each exported routine that reaches DOS, directly or through another, does so under a
 * CriticalErrorTrap, whose handler leaves its finding in one cell of the program's data; the
 * trap's dos method clears that cell, makes the call and reads the cell back. Small helpers load
 * the registers for naming, closing, seeking and moving bytes, and the exported routines chain
 * them, stopping at the first result that is not kResultOk. File names and transfer headers pass
 * through fixed buffers in the program's data, so each use overwrites the last. The date and time
 * converters work on text alone and call nothing outside.
 */
#include "support/file_routines.h"

#include "pc/dos_functions.h"
#include "pc/interrupts.h"
#include "platform/dos_call.h"

namespace quillbox::support {

namespace {

using platform::FarPtr;
using platform::Regs;
namespace dos = pc::dos_function;

// These are the values DOS reads from AL when the handler returns: 0 lets the call carry on as if
// the device had worked, 3 makes the call itself fail.
enum class CriticalAnswer : std::uint8_t { Ignore = 0, Fail = 3 };

std::uint16_t low_word(std::uint32_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }
std::uint16_t high_word(std::uint32_t v) { return static_cast<std::uint16_t>(v >> 16); }

// The trap's handler: records the critical-error number in the program's data and answers
// DOS. It lies in the program's data segment, so the vector it was reached through names it.
template <CriticalAnswer kAnswer>
void answer_critical_error(Machine& m, Regs& r) {
  const ProgramData data(m.memory(), m.vector(pc::interrupt::kCriticalError).segment);
  const auto number = static_cast<std::uint8_t>(r.di & 0xFF);
  // Error number 0 is a real error, but 0 in this cell means that nothing happened, so it is
  // stored as 255. Other numbers are stored unchanged.
  data.critical_error().set(number == 0 ? kResultWriteProtected : number);
  r.set_al(static_cast<std::uint8_t>(kAnswer));
}

// The trap's entry point for `answer`, installed. It lies where the support state holds no data:
// the transfer header, written while the trap is armed, must not run into its code.
FarPtr installed_trap_handler(Machine& m, const ProgramData& data, CriticalAnswer answer) {
  const bool fail = answer == CriticalAnswer::Fail;
  const FarPtr handler = data.critical_error_entry();
  // Both answers share one entry address, so the code is installed afresh for each trap; what an
  // earlier routine left there may give the other answer. The answer is a template argument
  // because the handler is handed only the machine and the registers.
  m.install_code(handler, "file routines' critical-error trap",
                 fail ? answer_critical_error<CriticalAnswer::Fail> : answer_critical_error<CriticalAnswer::Ignore>);
  return handler;
}

// For the length of one file routine: interrupt 24h goes to a handler that records the
// critical-error number in the program's data and answers DOS without asking anybody.
class CriticalErrorTrap {
 public:
  // The handler is installed while the scope's argument is worked out, so code already lies at the
  // entry before interrupt 24h is pointed there.
  CriticalErrorTrap(Machine& m, const ProgramData& data, CriticalAnswer answer)
      : m_(m), data_(data), scope_(m, installed_trap_handler(m, data, answer)) {}

  // One DOS call: a critical error recorded during it wins, else a failure gives 256 + its number.
  std::int16_t dos(std::uint8_t function, Regs& r) {
    // Without this reset an error recorded by an earlier call would be reported again for this
    // one.
    data_.critical_error().set(0);
    r = platform::dos_call(m_, function, r);
    const std::int16_t recorded = data_.critical_error().get();
    // The cell is looked at before the carry flag because an ignored critical error can come back
    // with carry clear, and a failed one with a more general DOS error. DOS error 5 with nothing
    // recorded gives 261.
    if (recorded != 0) return recorded;
    if (r.cf()) return dos_error_result(r.ax);
    return kResultOk;
  }

 private:
  Machine& m_;
  const ProgramData& data_;
  const platform::CriticalErrorScope scope_;
};

// Puts the name with its zero byte where DOS can read it; false when it does not fit.
bool place_name(Machine& m, const ProgramData& data, std::string_view name, Regs& r) {
  // A name exactly as long as the buffer is refused too, since its zero byte needs a place.
  if (name.size() >= ProgramData::kFileNameBufferSize) return false;
  const FarPtr at = data.file_name_buffer();
  m.memory().write_asciiz(at.segment, at.offset, std::string(name));
  r.ds = at.segment;
  r.dx = at.offset;
  return true;
}

std::int16_t close_handle(CriticalErrorTrap& trap, std::int16_t handle) {
  Regs r;
  r.bx = static_cast<std::uint16_t>(handle);
  return trap.dos(dos::kClose, r);
}

// The distance travels in CX:DX and the new position comes back in DX:AX. Origin 0 counts from the
// start of the file and 2 from its end. On failure `position` keeps its old value.
std::int16_t seek(CriticalErrorTrap& trap, std::int16_t handle, std::uint8_t origin, std::uint32_t distance,
                  std::uint32_t& position) {
  Regs r;
  r.set_al(origin);
  r.bx = static_cast<std::uint16_t>(handle);
  r.cx = high_word(distance);
  r.dx = low_word(distance);
  const std::int16_t result = trap.dos(dos::kSeek, r);
  if (result == kResultOk) position = (static_cast<std::uint32_t>(r.dx) << 16) | r.ax;
  return result;
}

// On the last byte of a file that is not empty, at 0 for an empty one.
std::int16_t position_for_appending(CriticalErrorTrap& trap, std::int16_t handle) {
  std::uint32_t length = 0;
  std::int16_t result = seek(trap, handle, 2, 0, length);
  if (result != kResultOk) return result;
  std::uint32_t position = 0;
  // A length of 100 gives position 99. The test for 0 keeps an empty file from wrapping round to
  // FFFFFFFFh.
  return seek(trap, handle, 0, length == 0 ? 0 : length - 1, position);
}

// `count` goes in as the bytes wanted and comes out as the bytes moved. DOS may move fewer and
// still report success, so a caller that needs them all must compare the two.
std::int16_t move_bytes(CriticalErrorTrap& trap, std::uint8_t function, std::int16_t handle, FarPtr buffer,
                        std::uint16_t& count) {
  Regs r;
  r.bx = static_cast<std::uint16_t>(handle);
  r.cx = count;
  r.ds = buffer.segment;
  r.dx = buffer.offset;
  const std::int16_t result = trap.dos(function, r);
  // After an ignored critical error AX may still hold a number of bytes, so it is believed only
  // when the result is good.
  count = result == kResultOk ? r.ax : 0;
  return result;
}

// The mark takes one byte and the three words start at offsets 1, 3 and 5, which fills exactly the
// kHeaderSize bytes that are sent.
void write_header(Machine& m, FarPtr at, std::uint16_t segment, std::uint16_t offset, std::uint16_t count) {
  auto& mem = m.memory();
  mem.write8(at.segment, at.offset, kHeaderMark);
  mem.write16(at.segment, static_cast<std::uint16_t>(at.offset + 1), segment);
  mem.write16(at.segment, static_cast<std::uint16_t>(at.offset + 3), offset);
  mem.write16(at.segment, static_cast<std::uint16_t>(at.offset + 5), count);
}

// For n of 100 or more the tens character runs past '9': 100 becomes ':' and '0'. get_pair turns
// that back into 10 * 10 + 0 = 100, so such years survive the round trip.
void put_pair(std::string& text, std::size_t at, unsigned n) {
  text[at] = static_cast<char>('0' + n / 10);
  text[at + 1] = static_cast<char>('0' + n % 10);
}

unsigned get_pair(const std::string& text, std::size_t at) {
  return static_cast<unsigned>((text[at] - '0') * 10 + (text[at + 1] - '0'));
}

}  // namespace

// The word holds the year since 1980 from bit 9, the month from bit 5 and the day below. For 5871
// that is 11, 7 and 15, giving 07-15-91. The separators are left as the caller had them.
void dos_date_to_text(std::uint16_t dos_date, std::string& date_text) {
  put_pair(date_text, 0, (dos_date >> 5) & 0x0F);
  put_pair(date_text, 3, dos_date & 0x1F);
  put_pair(date_text, 6, ((dos_date >> 9) & 0x3F) + 80);
}

// Seconds are stored halved to fit five bits. The word 28079 splits into 13, 45 and 15, giving
// 13:45:30.
void dos_time_to_text(std::uint16_t dos_time, std::string& time_text) {
  put_pair(time_text, 0, dos_time >> 11);
  put_pair(time_text, 3, (dos_time >> 5) & 0x3F);
  put_pair(time_text, 6, 2 * (dos_time & 0x1F));
}

std::uint16_t text_to_dos_date(const std::string& date_text) {
  const unsigned month = get_pair(date_text, 0), day = get_pair(date_text, 3), yy = get_pair(date_text, 6);
  return static_cast<std::uint16_t>((yy - 80) * 512 + month * 32 + day);
}

std::uint16_t text_to_dos_time(const std::string& time_text) {
  const unsigned hours = get_pair(time_text, 0), minutes = get_pair(time_text, 3), seconds = get_pair(time_text, 6);
  // An odd second is lost in the halving: 31 is stored as 15 and reads back as 30.
  return static_cast<std::uint16_t>(hours * 2048 + minutes * 32 + seconds / 2);
}

void file_open_close(Machine& m, const ProgramData& data, int action, std::string_view name, int mode, int attribute,
                     std::int16_t& handle, std::int16_t& result) {
  CriticalErrorTrap trap(m, data, CriticalAnswer::Fail);
  // This comes before the action check, so a close works with any action number.
  if (name.empty()) {
    result = close_handle(trap, handle);
    return;
  }
  if (action < kActionOpen || action > kActionOpenForAppending) {
    result = kResultBadAction;
    return;
  }
  Regs r;
  if (!place_name(m, data, name, r)) {
    result = dos_error_result(pc::dos_error::kErrorPathNotFound);
    return;
  }
  // DOS takes the attribute in CX when creating and the open mode in AL when opening, so the
  // argument that does not apply is ignored.
  if (action == kActionCreate) {
    r.cx = static_cast<std::uint16_t>(attribute);
  } else {
    r.set_al(static_cast<std::uint8_t>(mode));
  }
  result = trap.dos(action == kActionCreate ? dos::kCreate : dos::kOpen, r);
  if (result != kResultOk) return;
  const auto opened = static_cast<std::int16_t>(r.ax);
  if (action == kActionOpenForAppending) {
    result = position_for_appending(trap, opened);
    if (result != kResultOk) {
      // The outcome of this close is dropped so that `result` still tells why positioning failed.
      close_handle(trap, opened);
      return;
    }
  }
  // Reached only on full success; on every earlier return `handle` keeps the caller's value.
  handle = opened;
}

void file_position_for_appending(Machine& m, const ProgramData& data, std::int16_t handle, std::int16_t& result) {
  CriticalErrorTrap trap(m, data, CriticalAnswer::Fail);
  result = position_for_appending(trap, handle);
}

void file_length(Machine& m, const ProgramData& data, std::int16_t handle, std::uint32_t& length,
                 std::int16_t& result) {
  CriticalErrorTrap trap(m, data, CriticalAnswer::Fail);
  // Moving 0 bytes from the end makes DOS return the end position, which is the length.
  result = seek(trap, handle, 2, 0, length);
}

void file_restore_end(Machine& m, const ProgramData& data, std::int16_t handle, std::uint32_t length,
                      std::int16_t& result) {
  CriticalErrorTrap trap(m, data, CriticalAnswer::Fail);
  std::uint32_t at = 0;
  if (length > 0) {
    result = seek(trap, handle, 0, length - 1, at);
    if (result != kResultOk) return;
    const FarPtr mark = data.transfer_header();  // a byte of scratch the program owns
    m.memory().write8(mark.segment, mark.offset, kEndOfFileMark);
    std::uint16_t one = 1;
    result = move_bytes(trap, dos::kWrite, handle, mark, one);
    if (result != kResultOk) return;
  }
  // With a length of 0 the block above is skipped, and this seek alone brings the file to its
  // start.
  result = seek(trap, handle, 0, length, at);
  if (result != kResultOk) return;
  // A DOS write of no bytes sets the file's size to the current position, which is what drops the
  // appended data. With length 100 the mark goes to position 99 and the cut falls at 100.
  std::uint16_t none = 0;
  result = move_bytes(trap, dos::kWrite, handle, data.transfer_header(), none);
}

void file_block_transfer(Machine& m, const ProgramData& data, std::int16_t handle, int function,
                         std::uint32_t position, std::uint16_t buffer_segment, std::uint16_t buffer_offset,
                         std::uint16_t& count, std::int16_t& result) {
  // Ignore lets DOS finish the transfer; the error is still reported, through the recorded number.
  CriticalErrorTrap trap(m, data, CriticalAnswer::Ignore);
  const bool reading = function == kFunctionRead || function == kFunctionReadAfterHeader;
  const bool with_header = function == kFunctionReadAfterHeader || function == kFunctionWriteAfterHeader;
  if (!reading && function != kFunctionWrite && function != kFunctionWriteAfterHeader) {
    result = kResultBadFunction;
    return;
  }
  const std::uint8_t dos_function = reading ? dos::kRead : dos::kWrite;
  const FarPtr buffer{buffer_segment == kProgramDataSegment ? data.segment() : buffer_segment, buffer_offset};

  // A DOS failure with error number 0 would give 256; it is reported as 255, as critical error 0
  // is.
  auto finish = [&](std::int16_t r) { result = r == kResultDosError ? kResultWriteProtected : r; };
  // Position 0 means carry on from where the file stands, not go to its start.
  if (position != 0) {
    std::uint32_t at = 0;
    const std::int16_t r = seek(trap, handle, 0, position, at);
    if (r != kResultOk) {
      count = 0;
      return finish(r);
    }
  }
  if (with_header) {
    const FarPtr header = data.transfer_header();
    if (!reading) write_header(m, header, buffer.segment, buffer.offset, count);
    // The header has its own counter so that `count` still holds the caller's request for the
    // data. Writing 100 bytes with function 11 sends 107, yet `count` comes back as 100.
    std::uint16_t header_count = kHeaderSize;
    const std::int16_t r = move_bytes(trap, dos_function, handle, header, header_count);
    if (r != kResultOk) {
      count = 0;
      return finish(r);
    }
  }
  finish(move_bytes(trap, dos_function, handle, buffer, count));
}

void file_date_time(Machine& m, const ProgramData& data, std::int16_t handle, int function, std::string& time_text,
                    std::string& date_text, std::int16_t& result) {
  CriticalErrorTrap trap(m, data, CriticalAnswer::Fail);
  // The converters index up to character 7 without checking, and a get writes into the existing
  // text, so both strings must be long enough in either direction.
  if (time_text.size() < kDateTimeTextLength || date_text.size() < kDateTimeTextLength) {
    result = kResultShortText;
    return;
  }
  if (function != kDateTimeGet && function != kDateTimeSet) {
    result = kResultBadAction;
    return;
  }
  Regs r;
  r.bx = static_cast<std::uint16_t>(handle);
  if (function == kDateTimeGet) {
    r.set_al(0);
    result = trap.dos(dos::kFileDateTime, r);
    if (result != kResultOk) return;
    dos_time_to_text(r.cx, time_text);
    dos_date_to_text(r.dx, date_text);
    return;
  }
  r.set_al(1);
  r.cx = text_to_dos_time(time_text);
  r.dx = text_to_dos_date(date_text);
  result = trap.dos(dos::kFileDateTime, r);
}

void file_region_lock(Machine& m, const ProgramData& data, std::int16_t handle, int function, std::uint32_t offset,
                      std::uint32_t length, std::int16_t& result) {
  CriticalErrorTrap trap(m, data, CriticalAnswer::Fail);
  if (function != kRegionLock && function != kRegionUnlock) {
    result = kResultBadAction;
    return;
  }
  Regs r;
  r.set_al(static_cast<std::uint8_t>(function));
  r.bx = static_cast<std::uint16_t>(handle);
  // Both 32-bit values are split high word first: the offset into CX:DX, the length into SI:DI.
  // Offset 70000 becomes CX 1 and DX 4464.
  r.cx = high_word(offset);
  r.dx = low_word(offset);
  r.si = high_word(length);
  r.di = low_word(length);
  result = trap.dos(dos::kLockRegion, r);
}

std::int16_t file_name_call(Machine& m, const ProgramData& data, std::uint8_t function, std::string_view name) {
  CriticalErrorTrap trap(m, data, CriticalAnswer::Fail);
  Regs r;
  if (!place_name(m, data, name, r)) return dos_error_result(pc::dos_error::kErrorPathNotFound);
  return trap.dos(function, r);
}

std::int16_t file_attributes(Machine& m, const ProgramData& data, std::string_view name, std::uint16_t& attributes) {
  CriticalErrorTrap trap(m, data, CriticalAnswer::Fail);
  Regs r;
  r.set_al(dos::kGetAttributes);
  if (!place_name(m, data, name, r)) return dos_error_result(pc::dos_error::kErrorPathNotFound);
  const std::int16_t result = trap.dos(dos::kFileAttributes, r);
  // A plain file can also have attributes 0, so the result tells failure, not this value.
  attributes = result == kResultOk ? r.cx : 0;
  return result;
}

// After a failure the handle stays 0, which is also a valid DOS handle, so test ok() before using
// it.
FileResult open_file(Machine& m, const ProgramData& data, std::string_view name, int mode) {
  FileResult r;
  file_open_close(m, data, kActionOpen, name, mode, 0, r.handle, r.code);
  return r;
}

FileResult create_file(Machine& m, const ProgramData& data, std::string_view name, int attribute) {
  FileResult r;
  file_open_close(m, data, kActionCreate, name, 0, attribute, r.handle, r.code);
  return r;
}

std::int16_t close_file(Machine& m, const ProgramData& data, std::int16_t handle) {
  std::int16_t result = kResultOk;
  // The empty name is what selects closing; the action, mode and attribute passed here have no
  // effect.
  file_open_close(m, data, kActionOpen, "", 0, 0, handle, result);
  return result;
}

TransferResult transfer(Machine& m, const ProgramData& data, std::int16_t handle, int function,
                        std::uint16_t buffer_offset, std::uint16_t count) {
  TransferResult r{kResultOk, count};
  // The position of 0 makes successive calls run on through the file, each starting where the last
  // one ended.
  file_block_transfer(m, data, handle, function, 0, kProgramDataSegment, buffer_offset, r.count, r.code);
  return r;
}

}  // namespace quillbox::support
