// Removal on request through the kernel interrupt: undoes the installation, gives the kernel's
// memory back and ends the process that asked, after the removal notice.
#include "kernel/machine_calls.h"
#include "kernel/resident/resident.h"

namespace quillbox::kernel {

namespace {
constexpr std::uint16_t kEnvironmentWord = 0x2C;
}

void remove_resident_copy(Machine& m, std::uint16_t psp) {
  KernelState s(m.memory(), psp);
  s.set_removal_request(true);
  if (s.mouse_present()) unpark_mouse(m, s, MouseRecord::LoadTime);
  if (s.swapping_active() && s.swap_mode() == SwapMode::ExpandedMemory) {
    release_swap_medium(m, s);
    put_vector_set_in_force(m, s, VectorSet::LoadTime);
  } else {
    put_vector_set_in_force(m, s, VectorSet::LoadTime);
    release_swap_medium(m, s);
  }
  const std::uint16_t environment = m.memory().read16(psp, kEnvironmentWord);
  if (environment != 0) dos_free(m, environment);
  if (s.keeps_its_own_frame()) dos_free(m, s.program_frame_segment());
  dos_free(m, psp);
  dos_print(m, s.removal_name());
  dos_print(m, s.at(layout::kRemovalText));
  remove_resident_code(m, psp);
  dos_end_process(m, 0);
}

}  // namespace quillbox::kernel
