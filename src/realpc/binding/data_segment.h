// The program's own data segment on a real PC (DS = SS), and far addresses of what lies in it.
#pragma once

#include <cstdint>

#include "platform/address.h"

namespace quillbox::realpc {

std::uint16_t data_segment();
// The segment whose offset 0 is `near_data` (paragraph-aligned data in the data segment).
std::uint16_t segment_of(const void* near_data);
platform::FarPtr near_far(const void* near_data);

}  // namespace quillbox::realpc
