#include "kernel/kernel_state.h"

#include <algorithm>

namespace quillbox::kernel {

namespace {
constexpr std::size_t kNameCharacters = 16;
}

void KernelState::initialise() {
  mem_.fill(psp_, kOffset, layout::kStateBytes, 0);
  set_swap_prefix("SR");
  set_hot_keys_in_use(1);
  set_retry_limit(kInitialRetryLimit);
  set_screen_buffer_words(layout::kScreenBufferWords);
  set_screen_buffer_segment(kUnsetSegment);
  set_screen_buffer_above_program(true);
  set_memory_reserve(layout::kMemoryReserve);
  set_removal_name("");
  set_swap_mode(SwapMode::ExpandedMemory);  // the default until disk swapping is chosen
  set_open_swap_file(0xFFFF);
}

void KernelState::set_removal_name(const std::string& name) {
  const std::string notice = name.substr(0, std::min(name.size(), kNameCharacters)) + " $";
  for (std::size_t i = 0; i < notice.size(); ++i)  // at most 18 bytes, no terminator
    set_byte(static_cast<std::uint16_t>(0x002 + i), static_cast<std::uint8_t>(notice[i]));
}

std::string KernelState::swap_prefix() const {
  return {static_cast<char>(byte(0x016)), static_cast<char>(byte(0x017))};
}

void KernelState::set_swap_prefix(const std::string& two) {
  for (std::size_t i = 0; i < 2 && i < two.size(); ++i) set_byte(static_cast<std::uint16_t>(0x016 + i), static_cast<std::uint8_t>(two[i]));
}

MouseHandler KernelState::mouse(MouseRecord which) const {
  const std::uint16_t o = mouse_slot(which);
  return {FarPtr{word(static_cast<std::uint16_t>(o + 2)), word(o)}, word(static_cast<std::uint16_t>(o + 4))};
}

void KernelState::set_mouse(MouseRecord which, MouseHandler h) {
  const std::uint16_t o = mouse_slot(which);
  set_word(o, h.handler.offset);
  set_word(static_cast<std::uint16_t>(o + 2), h.handler.segment);
  set_word(static_cast<std::uint16_t>(o + 4), h.mask);
}

}  // namespace quillbox::kernel
