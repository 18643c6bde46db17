// Execution contexts as fibers: every context runs on the host thread that drives the machine,
// on a stack of its own, and a switch saves the callee-saved registers on one stack and loads
// them from the next. Two things a host thread of its own gave each context are kept per
// context here: the C++ runtime's record of the exceptions being handled (a context may switch
// away inside a catch block) and, under AddressSanitizer, its view of which stack is in use.
#include <cxxabi.h>
#include <sys/mman.h>
#include <unistd.h>

#include <boost/context/detail/fcontext.hpp>
#include <cstddef>
#include <system_error>

#include "platform/contexts/fiber.h"
#include "platform/contexts/sanitizers.h"

#ifdef QUILLBOX_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace quillbox::platform {

namespace {

namespace fctx = boost::context::detail;

// As much as a host thread's default stack; only the pages a context touches take memory.
constexpr std::size_t kStackBytes = std::size_t{8} << 20;

std::size_t page_bytes() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// A context's stack, with an inaccessible page below it, so that an overflow faults at once
// instead of writing over whatever lies below.
class FiberStack {
 public:
  // No stack at all for usable 0.
  explicit FiberStack(std::size_t usable) {
    if (usable == 0) return;
    guard_ = page_bytes();
    mapped_ = usable + guard_;
    void* m = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE,
                   -1, 0);
    if (m == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "fiber stack");
    mapping_ = static_cast<std::byte*>(m);
    if (mprotect(mapping_, guard_, PROT_NONE) != 0) {
      const int e = errno;
      munmap(mapping_, mapped_);
      throw std::system_error(e, std::generic_category(), "fiber stack guard");
    }
  }
  ~FiberStack() { release(); }
  FiberStack(const FiberStack&) = delete;
  FiberStack& operator=(const FiberStack&) = delete;

  void release() {
    if (mapping_ == nullptr) return;
#ifdef QUILLBOX_ADDRESS_SANITIZER
    // Frames that never returned leave their red zones marked; the next mapping here must not
    // inherit them.
    __asan_unpoison_memory_region(bottom(), size());
#endif
    munmap(mapping_, mapped_);
    mapping_ = nullptr;
  }
  std::byte* bottom() const { return mapping_ == nullptr ? nullptr : mapping_ + guard_; }
  std::byte* top() const { return mapping_ == nullptr ? nullptr : mapping_ + mapped_; }
  std::size_t size() const { return mapping_ == nullptr ? 0 : mapped_ - guard_; }

 private:
  std::byte* mapping_ = nullptr;
  std::size_t guard_ = 0;
  std::size_t mapped_ = 0;
};

// The C++ runtime's per-thread record of the exceptions in flight and being handled, laid out
// as the C++ ABI defines it.
struct ExceptionState {
  void* caught = nullptr;
  unsigned int uncaught = 0;
};

ExceptionState& runtime_exception_state() { return *reinterpret_cast<ExceptionState*>(abi::__cxa_get_globals()); }

// The stack AddressSanitizer is told a context runs on, and its fake stack while parked.
struct SanitizerView {
  const void* bottom = nullptr;
  std::size_t size = 0;
  void* fake_stack = nullptr;
};

// fake_stack_save is null when the leaving context ends for good.
void start_switch([[maybe_unused]] void** fake_stack_save, [[maybe_unused]] const SanitizerView& to) {
#ifdef QUILLBOX_ADDRESS_SANITIZER
  __sanitizer_start_switch_fiber(fake_stack_save, to.bottom, to.size);
#endif
}

void finish_switch([[maybe_unused]] const SanitizerView& self, [[maybe_unused]] SanitizerView& left) {
#ifdef QUILLBOX_ADDRESS_SANITIZER
  __sanitizer_finish_switch_fiber(self.fake_stack, &left.bottom, &left.size);
#endif
}

}  // namespace

struct Fibers::Carrier {
  Carrier(Fibers& owner, std::size_t stack_bytes) : owner(owner), stack(stack_bytes) {
    sanitizer.bottom = stack.bottom();
    sanitizer.size = stack.size();
  }

  // The first code on a new context's stack. It never returns: the context's end is a switch.
  static void entry(fctx::transfer_t from) {
    Context& left = *static_cast<Context*>(from.data);
    Fibers& fibers = left.carrier->owner;
    Context& self = *fibers.contexts_[fibers.current_];
    land(self, from);
    const FiberId next = fibers.run_body(self);
    fibers.current_ = next;
    Carrier& to = *fibers.contexts_[next]->carrier;
    start_switch(nullptr, to.sanitizer);
    fctx::jump_fcontext(to.saved, &self);
  }

  // Runs first on a context that a switch has just resumed; from names the context that left.
  static void land(Context& self, fctx::transfer_t from) {
    Context& left = *static_cast<Context*>(from.data);
    finish_switch(self.carrier->sanitizer, left.carrier->sanitizer);
    left.carrier->saved = from.fctx;
    if (left.finished) left.carrier->stack.release();
    runtime_exception_state() = self.carrier->exceptions;
  }

  Fibers& owner;
  // None for the host, which runs on its thread's own stack; the sanitizer tells its bounds at
  // each switch away from it.
  FiberStack stack;
  fctx::fcontext_t saved = nullptr;
  ExceptionState exceptions;
  SanitizerView sanitizer;
};

Fibers::Context::Context() = default;
Fibers::Context::~Context() = default;

Fibers::Fibers() { add_context("host", nullptr).carrier = std::make_unique<Carrier>(*this, 0); }

Fibers::~Fibers() { cancel_all(); }

FiberId Fibers::spawn(std::string name, Body body) {
  const auto id = static_cast<FiberId>(contexts_.size());
  auto carrier = std::make_unique<Carrier>(*this, kStackBytes);
  carrier->saved = fctx::make_fcontext(carrier->stack.top(), carrier->stack.size(), &Carrier::entry);
  add_context(std::move(name), std::move(body)).carrier = std::move(carrier);
  return id;
}

void Fibers::resume(Context& from, Context& to) {
  Carrier& f = *from.carrier;
  f.exceptions = runtime_exception_state();
  start_switch(&f.sanitizer.fake_stack, to.carrier->sanitizer);
  const fctx::transfer_t back = fctx::jump_fcontext(to.carrier->saved, &from);
  Carrier::land(from, back);
}

}  // namespace quillbox::platform
