/*
 * Carries out DOS functions by loading a register set, raising INT 21h through int21 and turning
 * the registers that come back into a C++ value. DOS sees only the machine's memory, so names,
 * printed text and the current directory pass through one shared scratch area. Each such call
 * overwrites what the last one left there, which is why results are copied out before returning. A
 * buffer handed in as a FarPtr belongs to the caller and should lie outside that area.
 */
#include "station/prompt/dos_calls.h"

#include <algorithm>

#include "pc/interrupts.h"
#include "pc/psp.h"

namespace quillbox::station {

namespace {
// One byte of the scratch area is kept for the terminating zero.
constexpr std::uint16_t kMaxNameLength = DosCalls::kScratchSize - 1;
constexpr std::uint16_t kDirectoryBufferSize = 64;
// One word and three far pointers: 2 + 3 * 4 = 14 bytes.
constexpr std::uint16_t kExecBlockSize = 14;
}  // namespace

// Works on a copy of the registers, so the caller's set stays as it was unless it assigns the
// result back.
Regs DosCalls::int21(Regs r) {
  m_.int_(pc::interrupt::kDos, r);
  return r;
}

void DosCalls::put_name(Regs& r, std::string_view name) {
  const std::string text(name.substr(0, kMaxNameLength));
  m_.memory().write_asciiz(scratch_.segment, scratch_.offset, text);
  r.ds = scratch_.segment;
  r.dx = scratch_.offset;
}

// Text longer than the scratch area goes out in pieces: 600 bytes as 256, 256 and 88. Writing by
// count lets '$' and zero bytes through, and empty text makes no call, since a zero-byte write
// would truncate a file that handle 1 is redirected to.
void DosCalls::print(std::string_view text) {
  while (!text.empty()) {
    const auto chunk = text.substr(0, kScratchSize);
    m_.memory().write_block(scratch_.segment, scratch_.offset,
                            {reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()});
    (void)write(kStdout, scratch_, static_cast<std::uint16_t>(chunk.size()));  // a console has no one to tell
    text.remove_prefix(chunk.size());
  }
}

void DosCalls::print_char(char c) {
  Regs r;
  r.set_ah(0x02);
  r.set_dl(static_cast<std::uint8_t>(c));
  int21(r);
}

// The buffer needs max + 3 bytes: the size byte, the count DOS fills in, the text and its CR. max
// must be at most 254, as max + 1 has to fit in a byte.
std::string DosCalls::read_line(FarPtr buffer, std::uint8_t max) {
  auto& mem = m_.memory();
  // The size byte counts the CR as well.
  mem.write8(buffer.segment, buffer.offset, static_cast<std::uint8_t>(max + 1));
  Regs r;
  r.set_ah(0x0A);
  r.ds = buffer.segment;
  r.dx = buffer.offset;
  int21(r);
  // DOS's count leaves out the CR; the limit keeps the copy within the text part of the buffer.
  const std::uint8_t length = std::min(mem.read8(buffer.segment, static_cast<std::uint16_t>(buffer.offset + 1)), max);
  std::string line(length, '\0');
  mem.read_block(buffer.segment, static_cast<std::uint16_t>(buffer.offset + 2),
                 {reinterpret_cast<std::uint8_t*>(line.data()), line.size()});
  return line;
}

FarPtr DosCalls::vector(std::uint8_t n) {
  Regs r;
  r.set_ah(0x35);
  r.set_al(n);
  const Regs out = int21(r);
  // Function 35h answers in ES:BX, while 25h takes the address in DS:DX.
  return FarPtr{out.es, out.bx};
}

void DosCalls::set_vector(std::uint8_t n, FarPtr to) {
  Regs r;
  r.set_ah(0x25);
  r.set_al(n);
  r.ds = to.segment;
  r.dx = to.offset;
  int21(r);
}

DosResult DosCalls::open(std::string_view name, std::uint8_t mode) {
  Regs r;
  r.set_ah(0x3D);
  r.set_al(mode);
  put_name(r, name);
  return DosResult::from(int21(r));
}

namespace {
// Functions 3Fh and 40h: count bytes between the handle and buffer.
Regs transfer_request(std::uint8_t function, std::uint16_t handle, FarPtr buffer, std::uint16_t count) {
  Regs r;
  r.set_ah(function);
  r.bx = handle;
  r.cx = count;
  r.ds = buffer.segment;
  r.dx = buffer.offset;
  return r;
}
}  // namespace

// Success can still mean fewer bytes than asked for, and 0 at the end of the file, so callers have
// to look at the count returned.
DosResult DosCalls::read(std::uint16_t handle, FarPtr to, std::uint16_t count) {
  return DosResult::from(int21(transfer_request(0x3F, handle, to, count)));
}

DosResult DosCalls::write(std::uint16_t handle, FarPtr from, std::uint16_t count) {
  return DosResult::from(int21(transfer_request(0x40, handle, from, count)));
}

DosResult DosCalls::seek(std::uint16_t handle, std::uint32_t position) {
  Regs r;
  r.ax = 0x4200;
  r.bx = handle;
  // The position travels as CX:DX, high word first: 12345h becomes CX = 1, DX = 2345h.
  r.cx = static_cast<std::uint16_t>(position >> 16);
  r.dx = static_cast<std::uint16_t>(position & 0xFFFF);
  return DosResult::from(int21(r));
}

void DosCalls::close(std::uint16_t handle) {
  Regs r;
  r.set_ah(0x3E);
  r.bx = handle;
  int21(r);
}

// Has to come before find_first. DOS keeps the state of the search in this area too, so it must
// stay untouched until the last find_next; the scratch area may be reused between the two.
void DosCalls::set_transfer_area(FarPtr dta) {
  Regs r;
  r.set_ah(0x1A);
  r.ds = dta.segment;
  r.dx = dta.offset;
  int21(r);
}

DosResult DosCalls::find_first(std::string_view pattern, std::uint16_t attributes) {
  Regs r;
  r.set_ah(0x4E);
  r.cx = attributes;
  put_name(r, pattern);
  return DosResult::from(int21(r));
}

DosResult DosCalls::find_next() {
  Regs r;
  r.set_ah(0x4F);
  return DosResult::from(int21(r));
}

std::uint8_t DosCalls::current_drive() {
  Regs r;
  r.set_ah(0x19);
  return int21(r).al();
}

// Drives count from 1 = A: here, with 0 for the current one, whereas current_drive and
// select_drive count from 0 = A:. The root directory gives an empty string.
std::optional<std::string> DosCalls::current_directory(std::uint8_t drive) {
  Regs r;
  r.set_ah(0x47);
  r.set_dl(drive);
  r.ds = scratch_.segment;
  r.si = scratch_.offset;
  if (int21(r).cf()) return std::nullopt;
  return m_.memory().read_asciiz(scratch_.segment, scratch_.offset, kDirectoryBufferSize);
}

void DosCalls::select_drive(std::uint8_t drive) {
  Regs r;
  r.set_ah(0x0E);
  r.set_dl(drive);
  int21(r);
}

std::optional<std::uint32_t> DosCalls::free_disk_bytes(std::uint8_t drive) {
  Regs r;
  r.set_ah(0x36);
  r.set_dl(drive);
  r = int21(r);
  if (r.ax == 0xFFFF) return std::nullopt;
  // Sectors per cluster, free clusters and bytes per sector: 4 * 1000 * 512 = 2,048,000 bytes. The
  // cast comes first so that the product is worked out in 32 unsigned bits.
  return static_cast<std::uint32_t>(r.ax) * r.bx * r.cx;
}

DosResult DosCalls::allocate(std::uint16_t paragraphs) {
  Regs r;
  r.set_ah(0x48);
  r.bx = paragraphs;
  return DosResult::from(int21(r));
}

// Asks for more than DOS can ever give (FFFFh paragraphs is nearly 1 MB), so that the call fails
// and leaves the size of the largest free block, in paragraphs, in BX.
std::uint16_t DosCalls::largest_free() {
  Regs r;
  r.set_ah(0x48);
  r.bx = 0xFFFF;
  r = int21(r);
  return r.cf() ? r.bx : 0xFFFF;
}

DosResult DosCalls::free(std::uint16_t segment) {
  Regs r;
  r.set_ah(0x49);
  r.es = segment;
  return DosResult::from(int21(r));
}

DosResult DosCalls::resize(std::uint16_t segment, std::uint16_t paragraphs) {
  Regs r;
  r.set_ah(0x4A);
  r.es = segment;
  r.bx = paragraphs;
  return DosResult::from(int21(r));
}

// Lays out `work` as the 14-byte parameter block, two unused bytes, then the tail from offset 16.
// `work` must not overlap the scratch area, which holds the program name during the call.
DosResult DosCalls::execute(std::string_view program, std::string_view tail, FarPtr work, std::uint16_t psp) {
  auto& mem = m_.memory();
  // The command tail as DOS keeps it: a length byte, the text, a CR.
  const FarPtr tail_at{work.segment, static_cast<std::uint16_t>(work.offset + kExecBlockSize + 2)};
  // With its length byte and CR, 126 characters fill the 128 bytes a program header has for the
  // tail.
  const std::string text(tail.substr(0, 126));
  mem.write8(tail_at.segment, tail_at.offset, static_cast<std::uint8_t>(text.size()));
  mem.write_block(tail_at.segment, static_cast<std::uint16_t>(tail_at.offset + 1),
                  {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  // The length byte does not count this CR: "/X" is stored as 2, '/', 'X', CR.
  mem.write8(tail_at.segment, static_cast<std::uint16_t>(tail_at.offset + 1 + text.size()), '\r');
  // Parameter block: environment (0 = a copy of ours), command tail, the two FCBs of our header.
  mem.write16(work.segment, work.offset, 0);
  mem.write_far(work.segment, static_cast<std::uint16_t>(work.offset + 2), tail_at);
  mem.write_far(work.segment, static_cast<std::uint16_t>(work.offset + 6), FarPtr{psp, pc::kPspFcb1});
  mem.write_far(work.segment, static_cast<std::uint16_t>(work.offset + 10), FarPtr{psp, pc::kPspFcb2});
  Regs r;
  r.ax = 0x4B00;
  put_name(r, program);
  r.es = work.segment;
  r.bx = work.offset;
  return DosResult::from(int21(r));
}

std::pair<std::uint8_t, std::uint8_t> DosCalls::version() {
  Regs r;
  r.set_ah(0x30);
  r = int21(r);
  // The minor number is in hundredths: DOS 3.30 gives 3 and 30.
  return {r.al(), r.ah()};
}

}  // namespace quillbox::station
