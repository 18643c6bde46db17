// DOS services during a pop-up: the filter in front of INT 21h and the critical-error handler.
// Every refused or failed call reaches the program as an ordinary DOS error.
#include <array>

#include "kernel/machine_calls.h"
#include "kernel/resident/resident.h"
#include "pc/dos_errors.h"

namespace quillbox::kernel {

namespace {

constexpr std::uint8_t kExec = 0x4B;
constexpr std::uint8_t kKeepProcess = 0x31;
constexpr std::uint8_t kAllocate = 0x48;
constexpr std::uint8_t kFree = 0x49;
constexpr std::uint8_t kFirstNonCharacterFunction = 0x0C;
constexpr std::uint8_t kLastTabledFunction = 0x63;
// Functions past the table can only be refused in a busy pop-up; they get DOS's own answer to
// a function it does not know: 01h, invalid function.
constexpr std::uint8_t kUntabledRefusal = 0x01;
constexpr std::uint16_t kWriteProtectRecorded = 0xFF;

struct Range {
  std::uint8_t first, last, al;
};
// Inclusive function ranges with the AL for a refusal, covering 00h to 63h in order without a gap.
// A refused 0Fh gets FFh and a refused 3Dh gets 05h, access denied.
constexpr Range kRefusals[] = {
    {0x00, 0x0E, 0x01}, {0x0F, 0x13, 0xFF}, {0x14, 0x15, 0x01}, {0x16, 0x17, 0xFF}, {0x18, 0x18, 0x01},
    {0x19, 0x19, 0x00}, {0x1A, 0x1A, 0x01}, {0x1B, 0x1C, 0x0F}, {0x1D, 0x22, 0x01}, {0x23, 0x23, 0xFF},
    {0x24, 0x28, 0x01}, {0x29, 0x29, 0xFF}, {0x2A, 0x2A, 0x07}, {0x2B, 0x2B, 0xFF}, {0x2C, 0x2C, 0x01},
    {0x2D, 0x2D, 0xFF}, {0x2E, 0x2F, 0x01}, {0x30, 0x30, 0x00}, {0x31, 0x35, 0x01}, {0x36, 0x36, 0xFF},
    {0x37, 0x38, 0x01}, {0x39, 0x3A, 0x05}, {0x3B, 0x3B, 0x03}, {0x3C, 0x3D, 0x05}, {0x3E, 0x3E, 0x06},
    {0x3F, 0x41, 0x05}, {0x42, 0x42, 0x06}, {0x43, 0x44, 0x05}, {0x45, 0x45, 0x04}, {0x46, 0x46, 0x06},
    {0x47, 0x47, 0x0F}, {0x48, 0x48, 0x08}, {0x49, 0x49, 0x09}, {0x4A, 0x4B, 0x08}, {0x4C, 0x4C, 0x01},
    {0x4D, 0x4D, 0x00}, {0x4E, 0x4E, 0x02}, {0x4F, 0x4F, 0x12}, {0x50, 0x53, 0x01}, {0x54, 0x54, 0x00},
    {0x55, 0x55, 0x01}, {0x56, 0x56, 0x05}, {0x57, 0x57, 0x06}, {0x58, 0x58, 0x01}, {0x59, 0x59, 0x00},
    {0x5A, 0x5B, 0x04}, {0x5C, 0x5C, 0x05}, {0x5D, 0x63, 0x01},
};

// Only AL is replaced, so AH keeps the function number: a refused 3Dh returns AX = 3D05h with
// carry set.
void refuse(Machine& m, Regs& r) {
  r.set_al(refusal_code(r.ah()));
  end_of_interrupt(m);
  r.set_cf(true);
}

// Cuts blocks from the top of the pool downwards, without entering DOS. With the top at 9000h and
// nothing allocated, a request for 200h paragraphs returns 8E00h. One that is too large gets the
// free size in BX, as from DOS.
void allocate_from_pool(KernelState& s, Regs& r) {
  const std::uint16_t wanted = r.bx;
  if (wanted > s.pool_free()) {
    r.ax = pc::dos_error::kErrorInsufficientMemory;
    r.bx = s.pool_free();
    r.set_cf(true);
    return;
  }
  s.set_pool_allocated(static_cast<std::uint16_t>(s.pool_allocated() + wanted));
  s.set_pool_free(static_cast<std::uint16_t>(s.pool_free() - wanted));
  r.ax = static_cast<std::uint16_t>(s.pool_top() - s.pool_allocated());
  r.set_cf(false);
}

// Empties the whole pool at once, whatever segment ES names.
void free_pool(KernelState& s, Regs& r) {
  s.set_pool_free(static_cast<std::uint16_t>(s.pool_free() + s.pool_allocated()));
  s.set_pool_allocated(0);
  r.set_cf(false);
}

}  // namespace

std::uint8_t refusal_code(std::uint8_t function) {
  if (function > kLastTabledFunction) return kUntabledRefusal;
  for (const Range& range : kRefusals) {
    if (function >= range.first && function <= range.last) return range.al;
  }
  return kUntabledRefusal;
}

void dos_filter(Machine& m, KernelState& s, Regs& r) {
  m.sti();
  const std::uint8_t function = r.ah();
  if (function == kExec || function == kKeepProcess) return refuse(m, r);
  if (function == kAllocate) return allocate_from_pool(s, r);
  if (function == kFree) return free_pool(s, r);
  // Allocating and freeing are answered before this test because they touch only the pool;
  // everything below may enter DOS.
  if (s.busy_popup()) return refuse(m, r);
  // An idle pop-up has interrupted DOS inside a character call, whose stack the functions below
  // 0Ch would reuse.
  if (s.idle_popup() && function < kFirstNonCharacterFunction) return refuse(m, r);
  // The handler records an error while the chained call runs. Clearing the record first keeps an
  // older error from failing this call.
  s.set_critical_error(0);
  chain(m, s.previous(Hooked::FilteredDos), r);
  if (s.critical_error() != 0) r.set_cf(true);
}

void critical_error_handler(KernelState& s, Regs& r) {
  const std::uint8_t error = static_cast<std::uint8_t>(r.di & 0xFF);
  // Code 0 means a write-protected disk, but a record of 0 means no error, so it is stored as FFh.
  s.set_critical_error(error == 0 ? kWriteProtectRecorded : error);
  r.set_al(3);  // fail the call
}

}  // namespace quillbox::kernel
