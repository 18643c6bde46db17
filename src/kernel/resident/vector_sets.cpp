// Vector sets: a copy of the 256 interrupt vectors and of the 33 bytes at 0000:0501-0521 that
// DOS and the program's run time share. Taking a set and putting it in force both run with
// interrupts disabled, so no interrupt ever sees half a table.
#include "kernel/resident/resident.h"

namespace quillbox::kernel {

namespace {

constexpr std::uint32_t kVectorTableBytes = 1024;
constexpr std::uint32_t kLowAreaStart = 0x0501;
constexpr std::uint32_t kLowAreaBytes = 33;
constexpr std::uint32_t kSingleDriveByte = 0x0504;  // follows the machine, not the set

std::uint16_t set_offset(VectorSet which) {
  switch (which) {
    case VectorSet::LoadTime: return layout::kLoadTimeVectors;
    case VectorSet::Program: return layout::kProgramVectors;
    case VectorSet::Interrupted: return layout::kInterruptedVectors;
  }
  return layout::kLoadTimeVectors;
}

std::uint32_t set_linear(const KernelState& s, VectorSet which) { return s.at(set_offset(which)).linear(); }

}  // namespace

void take_vector_set(Machine& m, const KernelState& s, VectorSet which) {
  const std::uint32_t to = set_linear(s, which);
  with_interrupts_off(m, [&] {
    m.memory().copy(to, 0, kVectorTableBytes);
    m.memory().copy(to + kVectorTableBytes, kLowAreaStart, kLowAreaBytes);
  });
}

void put_vector_set_in_force(Machine& m, const KernelState& s, VectorSet which) {
  const std::uint32_t from = set_linear(s, which);
  with_interrupts_off(m, [&] {
    const std::uint8_t single_drive = m.memory().read8(kSingleDriveByte);
    m.memory().copy(0, from, kVectorTableBytes);
    m.memory().copy(kLowAreaStart, from + kVectorTableBytes, kLowAreaBytes);
    m.memory().write8(kSingleDriveByte, single_drive);
  });
}

void set_vector_in_set(Machine& m, const KernelState& s, VectorSet which, std::uint8_t n, FarPtr handler) {
  const FarPtr set = s.at(set_offset(which));
  m.memory().write_far(set.segment, static_cast<std::uint16_t>(set.offset + 4 * n), handler);
}

}  // namespace quillbox::kernel
