// The BIOS data area as the BIOS sees it: the fields named once among the PC facts.
#pragma once

#include "pc/bios_data_area.h"

namespace quillbox::platform::bios {
using namespace quillbox::pc::bios_data;
}  // namespace quillbox::platform::bios
