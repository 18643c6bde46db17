// The kernel's start-up on a real PC, in the start-up image: it runs once, before the program's
// start-up, and the program unit's code segment has no room for it.
#include "realpc/units/kernel_start.h"

#include <optional>

#include "kernel/kernel.h"
#include "kernel/machine_calls.h"
#include "kernel/resident/resident.h"
#include "pc/dos_functions.h"
#include "platform/dos_call.h"

namespace quillbox::realpc {

namespace {

constexpr std::uint16_t kEnvironmentWord = 0x002C;
constexpr std::uint16_t kHandleTablePointer = 0x0034, kHandleTable = 0x0018;  // process header
constexpr std::uint16_t kBlockOwner = 0x0001, kBlockName = 0x0008, kBlockNameBytes = 8;  // memory control block
constexpr std::uint16_t kUpperMemory = 0xA000;
constexpr std::uint16_t kGetStrategy = 0x5800, kSetStrategy = 0x5801, kGetUpperLink = 0x5802, kSetUpperLink = 0x5803;
constexpr std::uint16_t kUpperFirst = 0x80, kUpperOnly = 0x40;

// AX after a DOS call of function AX (subfunction in AL) with BX, or nothing when DOS refused it
// (a DOS before 5 knows no upper memory calls).
std::optional<std::uint16_t> dos_ax(platform::Machine& m, std::uint16_t ax, std::uint16_t bx = 0) {
  platform::Regs r;
  r.set_al(static_cast<std::uint8_t>(ax & 0xFF));
  r.bx = bx;
  r = platform::dos_call(m, static_cast<std::uint8_t>(ax >> 8), r);
  if (r.cf()) return std::nullopt;
  return r.ax;
}

// A block of upper memory of `paragraphs`, or 0. Upper memory only, whatever the user's
// strategy; the strategy and the link of upper memory are put back as they were.
std::uint16_t allocate_upper_memory(platform::Machine& m, std::uint16_t paragraphs) {
  const auto strategy = dos_ax(m, kGetStrategy);
  const auto linked = dos_ax(m, kGetUpperLink);
  if (!strategy || !linked || !dos_ax(m, kSetUpperLink, 1)) return 0;
  platform::Regs r;
  if (dos_ax(m, kSetStrategy, kUpperOnly)) {
    r.bx = paragraphs;
    r = platform::dos_call(m, pc::dos_function::kAllocate, r);
  } else {
    r.set_cf(true);
  }
  dos_ax(m, kSetStrategy, *strategy);
  dos_ax(m, kSetUpperLink, *linked & 0xFF);
  if (r.cf()) return 0;
  if (r.ax < kUpperMemory) {  // a DOS that gave conventional memory after all
    kernel::dos_free(m, r.ax);
    return 0;
  }
  return r.ax;
}

// LH (LOADHIGH) links upper memory and asks for it first while DOS loads the program. DOS loads
// QX low all the same, since the whole program does not fit an upper block; what stays
// resident is the resident unit, which does.
bool loaded_high(platform::Machine& m) {
  const auto linked = dos_ax(m, kGetUpperLink);
  const auto strategy = dos_ax(m, kGetStrategy);
  return (linked && (*linked & 0xFF) != 0) || (strategy && (*strategy & (kUpperFirst | kUpperOnly)) != 0);
}

// When QX is loaded high, its process header and resident unit go to a block of upper memory,
// which becomes the process (its own owner, DOS's current process); the program unit stays
// where DOS loaded it, and the kernel counts the program's layout from there. Returns the
// kernel's process header: the upper block, or `psp` where that is not possible.
std::uint16_t move_resident_unit_high(platform::Machine& m, std::uint16_t psp) {
  if (!loaded_high(m)) return psp;
  const std::uint16_t paragraphs = kernel::layout::kResidentParagraphsDisk;
  const std::uint16_t upper = allocate_upper_memory(m, paragraphs);
  if (upper == 0) return psp;
  platform::Memory& mem = m.memory();
  mem.copy(platform::FarPtr{upper, 0}.linear(), platform::FarPtr{psp, 0}.linear(), 16u * paragraphs);
  if (mem.read_far(upper, kHandleTablePointer) == platform::FarPtr{psp, kHandleTable})
    mem.write_far(upper, kHandleTablePointer, platform::FarPtr{upper, kHandleTable});
  const auto block = static_cast<std::uint16_t>(upper - 1), loaded_block = static_cast<std::uint16_t>(psp - 1);
  for (std::uint16_t i = 0; i < kBlockNameBytes; ++i)
    mem.write8(block, static_cast<std::uint16_t>(kBlockName + i), mem.read8(loaded_block, static_cast<std::uint16_t>(kBlockName + i)));
  // All three blocks are the new process's: a start-up that ends (no QX.CFG, a DOS too old)
  // gives them all back as DOS ends the process.
  for (const std::uint16_t owned : {upper, psp, mem.read16(psp, kEnvironmentWord)})
    if (owned != 0) mem.write16(static_cast<std::uint16_t>(owned - 1), kBlockOwner, upper);
  kernel::dos_set_psp(m, upper);
  return upper;
}

// The kernel's copy keeps no environment: its block goes back to DOS at once.
void give_back_environment(platform::Machine& m, std::uint16_t psp) {
  kernel::dos_free(m, m.memory().read16(psp, kEnvironmentWord));
  m.memory().write16(psp, kEnvironmentWord, 0);
}

// The resident unit's code slots are assembled in place (resident_slots.asm): nothing to put
// there at start-up.
void code_slots_in_place(platform::Machine&, std::uint16_t) {}

}  // namespace

std::uint16_t start_kernel_from(platform::Machine& m, std::uint16_t psp) {
  const std::uint16_t kernel_psp = move_resident_unit_high(m, psp);
  kernel::start_kernel(m, kernel_psp, kernel_psp, code_slots_in_place);
  kernel::KernelState(m.memory(), kernel_psp).set_program_frame_segment(psp);
  give_back_environment(m, kernel_psp);
  return kernel_psp;
}

}  // namespace quillbox::realpc
