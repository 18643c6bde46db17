// Execution contexts. Every DOS process, and a resident program's pop-up, runs on its own host
// stack. Exactly one of them (or the host that drives the machine) runs at any moment, and a
// switch parks the running one and resumes the next. By default every context is a fiber on the
// host thread that drives the machine: a stack of its own with a guard page below it, switched in
// a few nanoseconds. Built with QUILLBOX_THREAD_CONTEXTS each context is a host thread instead,
// handed a baton, so a debugger lists every context as a thread.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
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
  ~Fibers();  // cancels every context still alive, unwinding its stack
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
  struct Carrier;  // what runs a context: a stack and its saved registers, or a host thread
  struct Context {
    Context();  // both with the carrier's implementation
    ~Context();
    std::string name;
    Body body;
    std::unique_ptr<Carrier> carrier;
    bool cancelled = false;
    bool finished = false;
  };
  Context& context(FiberId id) const;
  Context& add_context(std::string name, Body body);
  // Runs self's body on its own stack, keeping every exception on it; returns the context that
  // continues.
  FiberId run_body(Context& self);
  // Parks from (the running context) and runs to, which current_ already names.
  void resume(Context& from, Context& to);
  // Wakes every parked context with its cancel flag set, so that each unwinds to its end.
  void cancel_all();

  std::vector<std::unique_ptr<Context>> contexts_;
  FiberId current_ = kHostFiber;
  std::function<void(std::exception_ptr)> on_failure_;
};

}  // namespace quillbox::platform
