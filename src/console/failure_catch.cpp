// The catch points on the host: a console failure is the exception Failure, the exit to a
// guarded stretch an exception of its own that only run_guarded_stretch catches.
#include "console/failure_catch.h"

#include "console/console.h"

namespace quillbox::console {

namespace {

struct LeaveGuardedStretch {};

}  // namespace

bool run_catching_failures(platform::FunctionRef<void()> body, FailureReport& report) {
  try {
    body();
    return true;
  } catch (const Failure& f) {
    report.set(f.what());
    return false;
  }
}

StretchEnding run_guarded_stretch(platform::FunctionRef<void()> stretch, FailureReport& report) {
  try {
    stretch();
    return StretchEnding::Completed;
  } catch (const LeaveGuardedStretch&) {
    return StretchEnding::Left;
  } catch (const Failure& f) {
    report.set(f.what());
    return StretchEnding::Failed;
  }
}

void leave_guarded_stretch() { throw LeaveGuardedStretch{}; }

void Console::fail(const std::string& why) const { throw Failure(why); }

}  // namespace quillbox::console
