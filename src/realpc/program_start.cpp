// The start of QX.EXE's program unit, the first code DOS runs: the real PC's image layout
// completed from the unit's own segments, the resident unit moved to upper memory when the user
// loads QX high, the kernel's start-up, then the program. The program unit begins right after
// the resident unit, its data segment right after its code.
#include <optional>

#include "kernel/kernel.h"
#include "kernel/machine_calls.h"
#include "kernel/resident.h"
#include "pc/dos_functions.h"
#include "platform/dos_call.h"
#include "realpc/data_segment.h"
#include "realpc/program_unit.h"

extern "C" char __data_paragraphs[];

namespace quillbox::realpc {

namespace {

constexpr std::uint16_t kEnvironmentWord = 0x002C;
constexpr std::uint16_t kHandleTablePointer = 0x0034, kHandleTable = 0x0018;  // process header
constexpr std::uint16_t kBlockOwner = 0x0001, kBlockName = 0x0008, kBlockNameBytes = 8;  // memory control block
constexpr std::uint16_t kUpperMemory = 0xA000;
constexpr std::uint16_t kGetStrategy = 0x5800, kSetStrategy = 0x5801, kGetUpperLink = 0x5802, kSetUpperLink = 0x5803;
constexpr std::uint16_t kUpperFirst = 0x80, kUpperOnly = 0x40;

constexpr std::uint16_t kSettleWhileWriting = 0xFFFF;  // timer ticks; the write takes far fewer

std::uint16_t kernel_psp = 0;

std::uint16_t segment_register_cs() {
  std::uint16_t cs;
  asm("movw %%cs, %0" : "=r"(cs));
  return cs;
}

void complete_layout(std::uint16_t psp) {
  namespace layout = kernel::layout;
  layout::kResidentParagraphsEms = platform::real_pc().memory().read16(psp, layout::kResidentEmsParagraphsWord);
  layout::kResidentParagraphsDisk = static_cast<std::uint16_t>(segment_register_cs() - psp);
  layout::kDataSegment = static_cast<std::uint16_t>(data_segment() - psp);
  layout::kDataSegmentParagraphs = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(__data_paragraphs));
  // The transfer buffer lies right above the data segment, the pool above it.
  layout::kMemoryReserve = static_cast<std::uint16_t>(layout::kDataSegmentParagraphs +
                                                      layout::paragraphs(layout::kTransferBufferBytes) +
                                                      layout::kPoolParagraphs);
}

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

// With the resident unit in upper memory, the block DOS loaded QX into need not stay: once the
// swap medium holds the program it goes back to DOS, and the pop-ups swap the program in over
// whatever uses those addresses then. A program that stays resident whole (no swap medium could
// take it) keeps it.
void give_up_the_loaded_block(platform::Machine& m, const kernel::KernelState& s) {
  const std::uint16_t loaded = s.program_frame_segment();
  if (loaded != s.segment() && s.swapping_active()) kernel::dos_free(m, loaded);
}

// Once the program's context has parked at DOS's keep-process call: the swap medium gets the
// program's memory with the parked context in it, which the first pop-up swaps in and resumes.
// The hot keys stay quiet meanwhile, as while the kernel installs: a pop-up now would resume
// the program's context inside the program itself.
void write_image_with_parked_context() {
  platform::Machine& m = platform::real_pc();
  kernel::KernelState s(m.memory(), kernel_psp);
  const std::uint16_t settle = s.settle_countdown();
  s.set_settle_countdown(kSettleWhileWriting);
  kernel::write_program_image(m, s);
  s.set_settle_countdown(settle);
  give_up_the_loaded_block(m, s);
}

}  // namespace

}  // namespace quillbox::realpc

extern "C" [[gnu::regparm(0)]] int realpc_main(std::uint16_t psp) {
  using namespace quillbox;
  platform::Machine& m = platform::real_pc();
  realpc::complete_layout(psp);
  const std::uint16_t kernel_psp = realpc::move_resident_unit_high(m, psp);
  realpc::kernel_psp = kernel_psp;
  m.set_before_keep(realpc::write_image_with_parked_context);
  kernel::start_kernel(m, kernel_psp, kernel_psp, realpc::code_slots_in_place);
  kernel::KernelState(m.memory(), kernel_psp).set_program_frame_segment(psp);
  realpc::give_back_environment(m, kernel_psp);
  const auto data_segment = realpc::data_segment();
  realpc::run_program(m, kernel::ProgramEntry{kernel_psp, kernel_psp, data_segment, 0});
  return 0;
}
