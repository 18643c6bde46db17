// The critical-error scope a program puts around its DOS calls: the previous handler back on
// every way out, nested scopes undone in reverse, and nothing written after DOS has ended the
// process inside the scope and put the parent's handler back itself.
#include "dos_test_support.h"
#include "pc/dos_functions.h"
#include "pc/interrupts.h"
#include "platform/dos_call.h"

namespace quillbox::platform::dos::testing {
namespace {

constexpr std::uint8_t kCriticalError = pc::interrupt::kCriticalError;

TEST_F(DosTest, CriticalErrorScopesPutThePreviousHandlerBackInReverse) {
  FarPtr outer, inner, outer_seen, inner_seen, after_inner, after_outer, before;
  boot([&](Machine& m, const ProcessStart& s) {
    before = m.vector(kCriticalError);
    outer = scratch(s, 0x10);
    inner = scratch(s, 0x20);
    {
      const CriticalErrorScope a(m, outer);
      outer_seen = m.vector(kCriticalError);
      {
        const CriticalErrorScope b(m, inner);
        inner_seen = m.vector(kCriticalError);
        dos_call(m, pc::dos_function::kGetVersion);
      }
      after_inner = m.vector(kCriticalError);
    }
    after_outer = m.vector(kCriticalError);
  });
  EXPECT_EQ(fault_, "");
  EXPECT_EQ(outer_seen, outer);
  EXPECT_EQ(inner_seen, inner);
  EXPECT_EQ(after_inner, outer);
  EXPECT_EQ(after_outer, before);
}

// A process that set a handler of its own, then ends inside a scope: DOS puts back the handler
// the process found at its start, and the scope must not replace it by the ended process's.
TEST_F(DosTest, CriticalErrorScopeLeavesTheVectorToDosWhenTheProcessEndsInsideIt) {
  FarPtr parents_handler, after_child;
  add_program("CHILD", [&](Machine& m, const ProcessStart& s) {
    set_vector(m, kCriticalError, scratch(s, 0x30));
    const CriticalErrorScope scope(m, scratch(s, 0x40));
    Regs end;
    end.set_al(0);
    dos_call(m, pc::dos_function::kEndProcess, end);
  });
  boot([&](Machine& m, const ProcessStart& s) {
    shrink_to(m, s, 0x100);
    parents_handler = m.vector(kCriticalError);
    Regs exec = with_name(m, scratch(s, 0x180), "CHILD", fn(0x4B, 0));
    m.memory().fill(exec.ds, 0x100, 14, 0);
    exec.es = exec.ds;
    exec.bx = 0x100;
    call21(m, exec);
    after_child = m.vector(kCriticalError);
  });
  EXPECT_EQ(fault_, "");
  EXPECT_EQ(after_child, parents_handler);
}

}  // namespace
}  // namespace quillbox::platform::dos::testing
