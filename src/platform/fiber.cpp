/*
 * Runs each execution context on its own host thread and passes one baton along, so that a single
 * thread runs at a time. spawn starts a thread that parks at once; switch_to records the new
 * current context, releases that context's baton and waits on its own. A body that ends or throws
 * hands control on in run_body, and the destructor uses the same hand-over to cancel what is left.
 * The plain fields need no lock because the baton's atomic operations order access to them.
 */
#include "platform/fiber.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/fault.h"

namespace quillbox::platform {

namespace {

void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
  // The kernel sleeps only if the word still equals expected, so a release between the check and
  // this call is not lost. The result is ignored because acquire checks the word again after each
  // return.
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futex_wake_one(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

void Fibers::Baton::release() {
  if (state_.exchange(kHanded, std::memory_order_acq_rel) == kSleeping) futex_wake_one(state_);
}

void Fibers::Baton::acquire() {
  for (;;) {
    std::uint32_t seen = state_.load(std::memory_order_acquire);
    if (seen == kHanded) {
      if (state_.compare_exchange_strong(seen, kEmpty, std::memory_order_acq_rel)) return;
      continue;
    }
    if (seen == kEmpty && !state_.compare_exchange_strong(seen, kSleeping, std::memory_order_acq_rel)) continue;
    futex_wait(state_, kSleeping);  // returns at once if the baton came meanwhile
  }
}

Fibers::Fibers() {
  auto host = std::make_unique<Context>();
  host->name = "host";
  contexts_.push_back(std::move(host));
}

Fibers::~Fibers() {
  // Only the host may tear the machine down. Each parked context is woken in turn with its
  // cancel flag set; it unwinds, gives the baton back to the host and ends.
  for (FiberId id = 1; id < contexts_.size(); ++id) {
    Context& c = *contexts_[id];
    if (!c.finished && c.thread.joinable()) {
      c.cancelled = true;
      current_ = id;
      c.baton.release();
      contexts_[kHostFiber]->baton.acquire();
    }
    if (c.thread.joinable()) c.thread.join();
  }
}

Fibers::Context& Fibers::context(FiberId id) const {
  if (id >= contexts_.size()) machine_fault("switch to unknown execution context " + std::to_string(id));
  return *contexts_[id];
}

bool Fibers::alive(FiberId id) const { return id < contexts_.size() && !contexts_[id]->finished; }

const std::string& Fibers::name(FiberId id) const { return context(id).name; }

std::size_t Fibers::live_count() const {
  std::size_t n = 0;
  for (const auto& c : contexts_) n += c->finished ? 0 : 1;
  return n;
}

FiberId Fibers::spawn(std::string name, Body body) {
  // Finished contexts stay in the list, so an id remains the context's index and is not reused.
  const auto id = static_cast<FiberId>(contexts_.size());
  auto ctx = std::make_unique<Context>();
  ctx->name = std::move(name);
  Context& c = *ctx;
  contexts_.push_back(std::move(ctx));
  // The new thread is given its context itself: the list may grow while the thread starts.
  c.thread = std::thread([this, &c, body = std::move(body)]() mutable { run_body(c, std::move(body)); });
  return id;
}

void Fibers::park(Context& self) {
  self.baton.acquire();
  if (self.cancelled) throw FiberCancelled{};
}

void Fibers::run_body(Context& self, Body body) {
  FiberId next = kHostFiber;
  try {
    park(self);
    next = body();
  } catch (const FiberCancelled&) {
    next = kHostFiber;
  } catch (...) {
    if (on_failure_) on_failure_(std::current_exception());
    next = kHostFiber;
  }
  self.finished = true;
  // A cancelled context must wake the host, whatever fiber its body returned, because the
  // destructor is waiting on the host's baton.
  if (self.cancelled) next = kHostFiber;
  if (!alive(next)) next = kHostFiber;
  current_ = next;
  contexts_[next]->baton.release();
}

void Fibers::switch_to(FiberId target) {
  Context& to = context(target);
  if (to.finished) machine_fault("switch to finished execution context '" + to.name + "'");
  const FiberId from = current_;
  if (target == from) return;
  Context& self = *contexts_[from];
  // Set before the release: from then on the target's thread may run and read current_.
  current_ = target;
  to.baton.release();
  park(self);
}

}  // namespace quillbox::platform
