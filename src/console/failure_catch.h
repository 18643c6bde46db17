// The catch points of the console's non-local exits. A console failure abandons the stretch it
// happens in and comes back to the innermost catch point with its report; a guarded stretch
// (the program's pop-up cycle and start-up) is also where the program's early end of a pop-up
// comes back to. On the host these exits are exceptions; a DOS build without exceptions saves
// the catch point's context and jumps back to it, abandoning the frames in between. So nothing
// between may own a resource that only unwinding would release.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/function_ref.h"

namespace quillbox::console {

// The report of a caught failure, cut to fit.
class FailureReport {
 public:
  static constexpr std::size_t kCapacity = 128;
  void set(std::string_view why) {
    length_ = why.size() < kCapacity ? why.size() : kCapacity;
    for (std::size_t i = 0; i < length_; ++i) text_[i] = why[i];
  }
  std::string_view text() const { return {text_, length_}; }

 private:
  char text_[kCapacity] = {};
  std::size_t length_ = 0;
};

// Runs `body`: true when it completed; false when a console failure abandoned it, with the
// failure's report in `report`. An exit to the guarded stretch passes through.
bool run_catching_failures(platform::FunctionRef<void()> body, FailureReport& report);

enum class StretchEnding { Completed, Failed, Left };

// Runs `stretch` as a guarded stretch: Failed (with the report) when a console failure
// abandoned it, Left when leave_guarded_stretch did.
StretchEnding run_guarded_stretch(platform::FunctionRef<void()> stretch, FailureReport& report);

// Abandons everything up to the innermost guarded stretch. Does not return.
[[noreturn]] void leave_guarded_stretch();

}  // namespace quillbox::console
