// The DOS program's start on a real PC: the kernel state record set up, the kernel's sleeping
// handlers hooked, the install message, and the process kept resident with its environment
// given back.
#include "kernel/kernel_state.h"
#include "kernel/machine_calls.h"
#include "pc/interrupts.h"
#include "realpc/data_segment.h"
#include "realpc/resident_kernel.h"

namespace quillbox::realpc {

namespace {

using kernel::Hooked;
using kernel::KernelState;
using platform::FarPtr;
using platform::Regs;

constexpr std::uint16_t kAltShiftValue = 0x0008;
constexpr std::uint8_t kScanQ = 0x10;
constexpr std::uint16_t kTextPageWords = 2000;
constexpr std::uint16_t kEnvironmentWord = 0x002C;
constexpr std::uint8_t kKeepResident = 0x31;
constexpr std::uint8_t kInDosAddress = 0x34;

struct Hook {
  std::uint8_t vector;
  platform::NativeCode code;
  Hooked slot;
};
constexpr Hook kSleepingHooks[] = {
    {pc::interrupt::kTimer, timer_entry, Hooked::Timer},
    {pc::interrupt::kKeyboard, keyboard_entry, Hooked::Keyboard},
    {pc::interrupt::kDisk, disk_entry, Hooked::Disk},
    {pc::interrupt::kIdle, idle_entry, Hooked::Idle},
};

// The kernel state record and the screen copy of a pop-up (one text page), paragraph-aligned
// in the data segment so that each has a segment of its own.
alignas(16) std::uint8_t state_record[kernel::layout::kStateBytes];
alignas(16) std::uint8_t screen_copy[2 * kTextPageWords];

// A VGA or EGA has no snow: its memory may be written at any time.
bool snow_free_adapter(platform::Machine& m) {
  Regs r;
  r.set_ah(0x12);
  r.set_bl(0x10);
  m.int_(pc::interrupt::kVideo, r);
  return r.bl() != 0x10;
}

// The segment the kernel counts its records from: on the virtual PC its process header; here the
// one that puts the state record where it lies in the data segment.
std::uint16_t records_segment() {
  return static_cast<std::uint16_t>(segment_of(state_record) - kernel::layout::kState / 16);
}

void set_up_state(platform::Machine& m, KernelState& s, std::uint16_t psp) {
  s.set_own_psp(psp);
  s.set_hot_keys_in_use(1);
  s.set_hot_key(1, kAltShiftValue, kScanQ);
  s.set_retry_limit(kernel::kInitialRetryLimit);
  s.set_screen_buffer_words(kTextPageWords);
  s.set_screen_buffer_segment(segment_of(screen_copy));
  s.set_no_retrace(snow_free_adapter(m));
  Regs r;
  r.set_ah(kInDosAddress);
  m.int_(pc::interrupt::kDos, r);
  s.set_in_dos_flag(FarPtr{r.es, r.bx});
}

void hook_sleeping_handlers(platform::Machine& m, KernelState& s) {
  for (const Hook& h : kSleepingHooks) {
    s.set_previous(h.slot, kernel::dos_get_vector(m, h.vector));
    kernel::dos_set_vector(m, h.vector, m.entry_for(h.code));
  }
}

}  // namespace

}  // namespace quillbox::realpc

extern "C" char __image_paragraphs[];

extern "C" [[gnu::regparm(0)]] int realpc_main(std::uint16_t psp) {
  using namespace quillbox;
  using namespace quillbox::realpc;
  static const char kInstalled[] = "Quillbox kernel resident. Hot key: ALT/Q\r\n$";
  platform::Machine& m = platform::real_pc();
  kernel_records = records_segment();
  kernel::KernelState s(m.memory(), kernel_records);
  set_up_state(m, s, psp);
  hook_sleeping_handlers(m, s);
  kernel::dos_print(m, near_far(kInstalled));
  kernel::dos_free(m, m.memory().read16(psp, kEnvironmentWord));
  m.memory().write16(psp, kEnvironmentWord, 0);
  platform::Regs r;
  r.set_ah(kKeepResident);
  r.set_al(0);
  r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(__image_paragraphs));
  m.int_(pc::interrupt::kDos, r);
  return 1;
}
