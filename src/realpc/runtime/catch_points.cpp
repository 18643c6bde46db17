// The console's catch points on a real PC, without exceptions: each saves its context (in
// nasm) and links itself into a chain; a console failure jumps back to the innermost one with
// its report, the exit to a guarded stretch to the innermost guarded one. The frames in between
// are abandoned, and the heap blocks taken since the catch point with them. A failure outside
// every catch point shows its report and stops the machine.
#include "console/console.h"
#include "console/failure_catch.h"
#include "realpc/runtime/runtime_support.h"

struct SavedContext {
  std::uint32_t ebx, esi, edi, ebp, esp, eip;
};

extern "C" {
[[gnu::regparm(0), gnu::returns_twice]] int realpc_save_context(SavedContext* c);
[[gnu::regparm(0), noreturn]] void realpc_resume(SavedContext* c, int value);
}

namespace quillbox::console {

namespace {

enum Resumed : int { kRan = 0, kFailed = 1, kLeft = 2 };

struct CatchPoint {
  SavedContext context;
  realpc::HeapMark heap;
  CatchPoint* outer;
  FailureReport* report;
  bool guarded;  // also where leave_guarded_stretch comes back to
};

constinit CatchPoint* innermost = nullptr;

// Runs body under a catch point: how it ended. Once the jump back has happened, the catch point
// is unlinked and the abandoned frames' heap blocks are given back.
Resumed run_under(CatchPoint& here, platform::FunctionRef<void()> body) {
  const int resumed = realpc_save_context(&here.context);
  if (resumed == kRan) {
    innermost = &here;
    body();
  }
  innermost = here.outer;
  if (resumed != kRan) realpc::release_heap_to(here.heap);
  return static_cast<Resumed>(resumed);
}

}  // namespace

bool run_catching_failures(platform::FunctionRef<void()> body, FailureReport& report) {
  CatchPoint here{{}, realpc::heap_mark(), innermost, &report, false};
  return run_under(here, body) == kRan;
}

StretchEnding run_guarded_stretch(platform::FunctionRef<void()> stretch, FailureReport& report) {
  CatchPoint here{{}, realpc::heap_mark(), innermost, &report, true};
  switch (run_under(here, stretch)) {
    case kRan:
      return StretchEnding::Completed;
    case kFailed:
      return StretchEnding::Failed;
    case kLeft:
      break;
  }
  return StretchEnding::Left;
}

void leave_guarded_stretch() {
  CatchPoint* to = innermost;
  while (to != nullptr && !to->guarded) to = to->outer;
  if (to == nullptr) platform::real_pc().stop("an exit to a guarded stretch outside every guarded stretch\r\n");
  realpc_resume(&to->context, kLeft);
}

void Console::fail(const std::string& why) const {
  CatchPoint* to = innermost;
  if (to == nullptr) m_.stop(why.c_str());
  to->report->set(why);
  realpc_resume(&to->context, kFailed);
}

}  // namespace quillbox::console
