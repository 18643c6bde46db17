// The classes of the machine's trace, on their own so that a build without the trace can name them.
#pragma once

#include <cstdint>

namespace quillbox::platform {

enum class TraceClass : std::uint8_t { Bios, Dos, Kernel, Ems, Keys };

}  // namespace quillbox::platform
