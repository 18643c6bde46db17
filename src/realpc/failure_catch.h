// The non-local exit of a console failure on a real PC: a catch point saves its context, and a
// failure inside the guarded stretch jumps back to it with its report, abandoning the frames in
// between. Heap blocks taken after the catch point belong to those frames and go with them.
#pragma once

#include <cstddef>

#include "console/console.h"

namespace quillbox::realpc {

constexpr std::size_t kFailureReportBytes = 80;
using FailureReport = char[kFailureReportBytes];

// Runs body(c): true when it completed; false when a console failure abandoned it, with the
// failure's report (cut to fit, zero-terminated) in `report`.
bool run_catching_failures(void (*body)(console::Console&), console::Console& c, FailureReport& report);

}  // namespace quillbox::realpc
