#include "kernel/kernel_state.h"

#include <algorithm>

namespace quillbox::kernel {

namespace {
// With the blank and "$" this makes 18 bytes, the exact size of the field; a longer name is cut.
constexpr std::size_t kNameCharacters = 16;
}  // namespace

void KernelState::initialise() {
  record_.memory().fill(psp_, layout::kState, sizeof(Layout), 0);
  set_swap_prefix("SR");
  set_hot_keys_in_use(1);
  set_retry_limit(kInitialRetryLimit);
  set_screen_buffer_words(layout::kScreenBufferWords);
  set_screen_buffer_segment(kUnsetSegment);
  set_screen_buffer_above_program(true);
  set_memory_reserve(layout::kMemoryReserve);
  set_removal_name("");
  set_swap_mode(SwapMode::ExpandedMemory);  // the default until disk swapping is chosen
  set_program_frame_segment(psp_);
}

void KernelState::set_removal_name(const std::string& name) {
  // At most 18 bytes, no terminator; the bytes after a shorter notice keep what they held.
  const std::string notice = name.substr(0, std::min(name.size(), kNameCharacters)) + " $";
  Memory& mem = record_.memory();
  const FarPtr to = removal_name();
  for (std::size_t i = 0; i < notice.size(); ++i)
    mem.write8(to.segment, static_cast<std::uint16_t>(to.offset + i), static_cast<std::uint8_t>(notice[i]));
}

std::string KernelState::swap_prefix() const {
  const auto two = get(&Layout::swap_prefix);
  return {static_cast<char>(two[0]), static_cast<char>(two[1])};
}

// Starts from the bytes in force: "A" over "SR" gives "AR", an empty text changes nothing and a
// third character is ignored.
void KernelState::set_swap_prefix(const std::string& two) {
  auto bytes = get(&Layout::swap_prefix);
  for (std::size_t i = 0; i < bytes.size() && i < two.size(); ++i) bytes[i] = static_cast<std::uint8_t>(two[i]);
  set(&Layout::swap_prefix, bytes);
}

MouseHandler KernelState::mouse(MouseRecord which) const {
  const MouseSlot slot = record_.get(&Layout::mouse, static_cast<std::size_t>(which));
  return {platform::RecordView<Layout>::to_far(slot.handler), slot.mask};
}

void KernelState::set_mouse(MouseRecord which, MouseHandler h) {
  // Read first so that the slot's two unused bytes are written back as they were.
  MouseSlot slot = record_.get(&Layout::mouse, static_cast<std::size_t>(which));
  slot.handler = platform::RecordView<Layout>::from_far(h.handler);
  slot.mask = h.mask;
  record_.set(&Layout::mouse, static_cast<std::size_t>(which), slot);
}

}  // namespace quillbox::kernel
