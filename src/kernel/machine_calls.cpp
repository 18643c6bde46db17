#include "kernel/machine_calls.h"

#include "pc/dos_functions.h"
#include "pc/interrupts.h"
#include "platform/dos_call.h"
#include "pc/ports.h"

namespace quillbox::kernel {

namespace {

namespace dos = pc::dos_function;

Regs with_ah(std::uint8_t ah) {
  Regs r;
  r.set_ah(ah);
  return r;
}

}  // namespace

FarPtr dos_get_vector(Machine& m, std::uint8_t n) {
  Regs r;
  r.set_al(n);
  r = dos_call(m, dos::kGetVector, r);
  return FarPtr{r.es, r.bx};
}

void dos_set_vector(Machine& m, std::uint8_t n, FarPtr handler) {
  Regs r;
  r.set_al(n);
  r.ds = handler.segment;
  r.dx = handler.offset;
  dos_call(m, dos::kSetVector, r);
}

void dos_print(Machine& m, FarPtr dollar_text) {
  Regs r;
  r.ds = dollar_text.segment;
  r.dx = dollar_text.offset;
  dos_call(m, dos::kPrintString, r);
}

FarPtr dos_get_dta(Machine& m) {
  const Regs r = dos_call(m, dos::kGetDta);
  return FarPtr{r.es, r.bx};
}

void dos_set_dta(Machine& m, FarPtr dta) {
  Regs r;
  r.ds = dta.segment;
  r.dx = dta.offset;
  dos_call(m, dos::kSetDta, r);
}

std::uint16_t dos_get_psp(Machine& m) { return dos_call(m, dos::kGetPsp).bx; }

void dos_set_psp(Machine& m, std::uint16_t psp) {
  Regs r;
  r.bx = psp;
  dos_call(m, dos::kSetPsp, r);
}

bool dos_free(Machine& m, std::uint16_t segment) {
  Regs r;
  r.es = segment;
  return !dos_call(m, dos::kFree, r).cf();
}

bool dos_resize(Machine& m, std::uint16_t segment, std::uint16_t paragraphs) {
  Regs r;
  r.es = segment;
  r.bx = paragraphs;
  return !dos_call(m, dos::kResize, r).cf();
}

void dos_end_process(Machine& m, std::uint8_t code) {
  Regs r;
  r.set_al(code);
  dos_call(m, dos::kEndProcess, r);
  m.stop("DOS came back from ending the process (function 4Ch)");
}

DosResult dos_open_read(Machine& m, FarPtr name) {
  Regs r;
  r.ds = name.segment;
  r.dx = name.offset;
  return DosResult::from(dos_call(m, dos::kOpen, r));
}

DosResult dos_create(Machine& m, FarPtr name) {
  Regs r;
  r.cx = 0;
  r.ds = name.segment;
  r.dx = name.offset;
  return DosResult::from(dos_call(m, dos::kCreate, r));
}

DosResult dos_close(Machine& m, std::uint16_t handle) {
  Regs r;
  r.bx = handle;
  return DosResult::from(dos_call(m, dos::kClose, r));
}

namespace {
// Functions 3Fh and 40h: count bytes between the handle and buffer.
DosResult dos_transfer(Machine& m, std::uint8_t function, std::uint16_t handle, FarPtr buffer, std::uint16_t count) {
  Regs r;
  r.bx = handle;
  r.cx = count;
  r.ds = buffer.segment;
  r.dx = buffer.offset;
  return DosResult::from(dos_call(m, function, r));
}
}  // namespace

DosResult dos_read(Machine& m, std::uint16_t handle, FarPtr to, std::uint16_t count) {
  return dos_transfer(m, dos::kRead, handle, to, count);
}

DosResult dos_write(Machine& m, std::uint16_t handle, FarPtr from, std::uint16_t count) {
  return dos_transfer(m, dos::kWrite, handle, from, count);
}

DosResult dos_delete(Machine& m, FarPtr name) {
  Regs r;
  r.ds = name.segment;
  r.dx = name.offset;
  return DosResult::from(dos_call(m, dos::kDelete, r));
}

VideoState video_state(Machine& m) {
  Regs r = with_ah(0x0F);
  m.int_(pc::interrupt::kVideo, r);
  return {r.al(), r.bh()};
}

void video_set_mode(Machine& m, std::uint8_t mode) {
  Regs r = with_ah(0x00);
  r.set_al(mode);
  m.int_(pc::interrupt::kVideo, r);
}

void video_select_page(Machine& m, std::uint8_t page) {
  Regs r = with_ah(0x05);
  r.set_al(page);
  m.int_(pc::interrupt::kVideo, r);
}

void video_set_cursor(Machine& m, std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  Regs r = with_ah(0x02);
  r.set_bh(page);
  r.set_dh(row);
  r.set_dl(column);
  m.int_(pc::interrupt::kVideo, r);
}

void video_set_cursor_shape(Machine& m, std::uint8_t start, std::uint8_t end) {
  Regs r = with_ah(0x01);
  r.set_ch(start);
  r.set_cl(end);
  m.int_(pc::interrupt::kVideo, r);
}

void video_teletype(Machine& m, char c) {
  Regs r = with_ah(0x0E);
  r.set_al(static_cast<std::uint8_t>(c));
  // Output goes to page 0, whichever page is being shown.
  r.set_bh(0);
  m.int_(pc::interrupt::kVideo, r);
}

MouseExchange mouse_exchange(Machine& m, FarPtr handler, std::uint16_t mask) {
  Regs r;
  // The mouse driver reads its function number from all of AX, not AH alone.
  r.ax = 0x0014;
  r.cx = mask;
  r.es = handler.segment;
  r.dx = handler.offset;
  m.int_(pc::interrupt::kMouse, r);
  return {FarPtr{r.es, r.dx}, r.cx};
}

std::uint8_t mask_timer_and_keyboard(Machine& m) {
  const std::uint8_t old = m.in(pc::port::kPicData);
  // OR keeps lines that were already masked: an old mask of 0xB8 becomes 0xBB.
  m.out(pc::port::kPicData, static_cast<std::uint8_t>(old | pc::port::kTimerAndKeyboardIrqs));
  return old;
}

// Replaces the whole mask, so pass the saved value to restore it.
void set_interrupt_mask(Machine& m, std::uint8_t mask) { m.out(pc::port::kPicData, mask); }

void end_of_interrupt(Machine& m) { m.out(pc::port::kPicCommand, pc::port::kNonSpecificEoi); }

void chain(Machine& m, FarPtr previous, Regs& r) {
  // Read before the call, because the previous handler works on the same registers and may change
  // the flag.
  const bool callers_if = r.if_();
  m.call_far(previous, r);
  r.set_if(callers_if);
}

}  // namespace quillbox::kernel
