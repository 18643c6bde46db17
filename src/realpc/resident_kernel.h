// The resident kernel's pieces on a real PC that start-up and the dispatcher share.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace quillbox::realpc {

// The entry stubs the kernel's vectors point at, by number (the stub table in entry.asm).
enum class HandlerEntry : std::uint8_t { Timer, Keyboard, Disk, Idle, Count };

// The real PC, and the segment the kernel's records are counted from (set once at start-up).
extern platform::Machine machine;
extern std::uint16_t kernel_records;

void show_popup(platform::Machine& m, std::uint16_t psp);

}  // namespace quillbox::realpc

extern "C" {
extern const std::uint16_t realpc_entry_offsets[];
}
