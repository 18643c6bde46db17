// Execution contexts. Every DOS process, and a resident program's pop-up, runs on its own host
// stack. Each context is a host thread, but exactly one of them (or the host that drives the
// machine) runs at any moment: a switch hands a baton from one to the next. Threads keep gdb,
// the sanitizers and C++ exceptions working on every stack.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace quillbox::platform {

using FiberId = std::uint32_t;
constexpr FiberId kHostFiber = 0;

// Thrown out of a parked context's switch when the machine shuts down, to unwind its stack.
// Code must never swallow it: a catch (...) rethrows.
struct FiberCancelled {};

class Fibers {
 public:
  // A fiber's body returns the fiber that continues once the body is done.
  using Body = std::function<FiberId()>;

  Fibers();
  ~Fibers();  // cancels and joins every context still alive
  Fibers(const Fibers&) = delete;
  Fibers& operator=(const Fibers&) = delete;

  // Creates a context that starts running only when something switches to it.
  FiberId spawn(std::string name, Body body);

  // Parks the running context and runs target. Returns when something switches back.
  void switch_to(FiberId target);

  FiberId current() const { return current_; }
  bool alive(FiberId id) const;
  const std::string& name(FiberId id) const;
  std::size_t live_count() const;

  // Called on a context whose body threw anything but FiberCancelled; the context then hands
  // control to the host. The handler runs on the failing context.
  void set_failure_handler(std::function<void(std::exception_ptr)> handler) { on_failure_ = std::move(handler); }

 private:
  // The right to run, handed from one context to the next. A waiting thread sleeps in the kernel
  // at once rather than spinning and yielding first: a parked context waits for a whole turn of
  // the others, usually until the host's next key or tick.
  class Baton {
   public:
    void release();
    void acquire();

   private:
    static constexpr std::uint32_t kEmpty = 0, kHanded = 1, kSleeping = 2;
    std::atomic<std::uint32_t> state_{kEmpty};
  };
  struct Context {
    std::string name;
    Baton baton;
    std::thread thread;
    bool cancelled = false;
    bool finished = false;
  };
  Context& context(FiberId id) const;
  void park(Context& self);
  void run_body(Context& self, Body body);

  std::vector<std::unique_ptr<Context>> contexts_;
  FiberId current_ = kHostFiber;
  std::function<void(std::exception_ptr)> on_failure_;
};

}  // namespace quillbox::platform
