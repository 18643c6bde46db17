// The real PC's machine fault: the report through the BIOS's teletype, then the processor stops.
#include "platform/machine.h"

#include "pc/interrupts.h"

namespace quillbox::platform {

namespace {

constexpr std::uint8_t kFarJump = 0xEA;

std::uint16_t code_segment() {
  std::uint16_t cs;
  asm("movw %%cs, %0" : "=r"(cs));
  return cs;
}

}  // namespace

FarPtr Machine::entry_for(NativeCode code) {
  int free = -1;
  // Counting down leaves `free` at the lowest empty slot. The whole table is searched before a
  // slot is taken, so code already entered gets its existing stub again.
  for (int i = kEntries - 1; i >= 0; --i) {
    if (entries_[i] == code) return FarPtr{code_segment(), realpc_entry_offsets[i]};
    if (entries_[i] == nullptr) free = i;
  }
  // stop never returns, so `free` is a valid index below.
  if (free < 0) stop("out of interrupt entry stubs\r\n");
  entries_[free] = code;
  return FarPtr{code_segment(), realpc_entry_offsets[free]};
}

void Machine::install_code(FarPtr at, const char*, NativeCode code) {
  const FarPtr stub = entry_for(code);
  // The jump takes five bytes at `at`: the opcode, then the four-byte stub address.
  memory_.write8(at.segment, at.offset, kFarJump);
  memory_.write_far(at.segment, static_cast<std::uint16_t>(at.offset + 1), stub);  // offset, then segment
}

bool Machine::has_code(FarPtr at) const {
  if (memory_.read8(at.segment, at.offset) != kFarJump) return false;
  const FarPtr target = memory_.read_far(at.segment, static_cast<std::uint16_t>(at.offset + 1));
  // Stub offsets count only within this code segment; the same offset in another segment is other
  // code.
  if (target.segment != code_segment()) return false;
  for (int i = 0; i < kEntries; ++i)
    if (entries_[i] != nullptr && realpc_entry_offsets[i] == target.offset) return true;
  return false;
}

bool Machine::dispatch(unsigned entry, Regs& r) {
  if (entry >= kEntries || entries_[entry] == nullptr) stop("an interrupt entry without code\r\n");
  entries_[entry](*this, r);
  return take_leave_flags_request();
}

void Machine::stop(const char* report) {
  for (const char* c = report; *c != '\0'; ++c) {
    Regs r;
    // Function 0Eh, teletype output, moves the cursor on CR and LF, so "\r\n" in a report starts a
    // new line.
    r.set_ah(0x0E);
    r.set_al(static_cast<std::uint8_t>(*c));
    int_(pc::interrupt::kVideo, r);
  }
  // With interrupts masked, HLT can still be left through a non-maskable interrupt; the loop then
  // halts again.
  for (;;) asm volatile("cli\n\thlt");
}

}  // namespace quillbox::platform

// The entry stubs pass the entry number in EAX and the register image in EDX.
extern "C" int realpc_dispatch(unsigned entry, quillbox::platform::Regs* r) {
  return quillbox::platform::real_pc().dispatch(entry, *r) ? 1 : 0;
}
