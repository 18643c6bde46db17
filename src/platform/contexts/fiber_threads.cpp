// Execution contexts as host threads (QUILLBOX_THREAD_CONTEXTS), for debugging: a debugger lists
// every context as a thread of its own. Exactly one thread runs at a time: a switch hands a baton
// from one to the next.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/contexts/fiber.h"

namespace quillbox::platform {

namespace {

void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futex_wake_one(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// The right to run, handed from one context to the next. A waiting thread sleeps in the kernel
// at once rather than spinning and yielding first: a parked context waits for a whole turn of
// the others, usually until the host's next key or tick.
class Baton {
 public:
  void release() {
    if (state_.exchange(kHanded, std::memory_order_acq_rel) == kSleeping) futex_wake_one(state_);
  }
  void acquire() {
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

 private:
  static constexpr std::uint32_t kEmpty = 0, kHanded = 1, kSleeping = 2;
  std::atomic<std::uint32_t> state_{kEmpty};
};

}  // namespace

struct Fibers::Carrier {
  Baton baton;
  std::thread thread;  // none for the host
};

Fibers::Context::Context() = default;
Fibers::Context::~Context() = default;

Fibers::Fibers() { add_context("host", nullptr).carrier = std::make_unique<Carrier>(); }

Fibers::~Fibers() {
  cancel_all();
  for (auto& c : contexts_) {
    if (c->carrier->thread.joinable()) c->carrier->thread.join();
  }
}

FiberId Fibers::spawn(std::string name, Body body) {
  const auto id = static_cast<FiberId>(contexts_.size());
  Context& c = add_context(std::move(name), std::move(body));
  c.carrier = std::make_unique<Carrier>();
  // The new thread is given its context itself: the list may grow while the thread starts.
  c.carrier->thread = std::thread([this, &c] {
    c.carrier->baton.acquire();
    const FiberId next = run_body(c);
    current_ = next;
    contexts_[next]->carrier->baton.release();
  });
  return id;
}

void Fibers::resume(Context& from, Context& to) {
  to.carrier->baton.release();
  from.carrier->baton.acquire();
}

}  // namespace quillbox::platform
