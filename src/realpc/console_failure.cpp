// A console failure on a real PC: a jump back to the innermost catch point with the report, or,
// outside every catch point, the report on the screen and the machine stopped.
#include "console/console.h"
#include "realpc/failure_catch.h"
#include "realpc/runtime_support.h"

struct SavedContext {
  std::uint32_t ebx, esi, edi, ebp, esp, eip;
};

extern "C" {
[[gnu::regparm(0), gnu::returns_twice]] int realpc_save_context(SavedContext* c);
[[gnu::regparm(0), noreturn]] void realpc_resume(SavedContext* c, int value);
}

namespace quillbox::realpc {

namespace {

struct CatchPoint {
  SavedContext context;
  HeapMark heap;
  CatchPoint* outer;
  FailureReport* report;
};

constinit CatchPoint* innermost = nullptr;

}  // namespace

bool run_catching_failures(void (*body)(console::Console&), console::Console& c, FailureReport& report) {
  CatchPoint here{{}, heap_mark(), innermost, &report};
  if (realpc_save_context(&here.context) == 0) {
    innermost = &here;
    body(c);
    innermost = here.outer;
    return true;
  }
  innermost = here.outer;
  release_heap_to(here.heap);
  return false;
}

}  // namespace quillbox::realpc

namespace quillbox::console {

void Console::fail(const std::string& why) const {
  realpc::CatchPoint* to = realpc::innermost;
  if (to == nullptr) m_.stop(why.c_str());
  std::size_t n = 0;
  for (; n + 1 < realpc::kFailureReportBytes && n < why.size(); ++n) (*to->report)[n] = why[n];
  (*to->report)[n] = '\0';
  realpc_resume(&to->context, 1);
}

}  // namespace quillbox::console
