// The process header as DOS fills it in: its layout is one of the PC facts.
#pragma once

#include "pc/psp.h"

namespace quillbox::platform::dos {
using namespace quillbox::pc;
}  // namespace quillbox::platform::dos
