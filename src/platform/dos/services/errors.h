// DOS error, critical-error and termination numbers as DOS sees them, named once among the PC facts.
#pragma once

#include "pc/dos_errors.h"

namespace quillbox::platform::dos {
using namespace quillbox::pc::dos_error;
}  // namespace quillbox::platform::dos
