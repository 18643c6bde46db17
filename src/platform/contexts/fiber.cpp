// What every kind of execution context shares: the list of contexts, the checks on a switch and a
// body's run, which keeps every exception on the context that throws it.
#include "platform/contexts/fiber.h"

#include "platform/fault.h"

namespace quillbox::platform {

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

Fibers::Context& Fibers::add_context(std::string name, Body body) {
  auto c = std::make_unique<Context>();
  c->name = std::move(name);
  c->body = std::move(body);
  contexts_.push_back(std::move(c));
  return *contexts_.back();
}

FiberId Fibers::run_body(Context& self) {
  FiberId next = kHostFiber;
  try {
    if (self.cancelled) throw FiberCancelled{};
    next = self.body();
  } catch (const FiberCancelled&) {
    next = kHostFiber;
  } catch (...) {
    if (on_failure_) on_failure_(std::current_exception());
    next = kHostFiber;
  }
  self.body = nullptr;  // what the body holds goes now, not when the machine does
  self.finished = true;
  if (self.cancelled || !alive(next)) next = kHostFiber;
  return next;
}

void Fibers::switch_to(FiberId target) {
  Context& to = context(target);
  if (to.finished) machine_fault("switch to finished execution context '" + to.name + "'");
  const FiberId from = current_;
  if (target == from) return;
  Context& self = *contexts_[from];
  current_ = target;
  resume(self, to);
  if (self.cancelled) throw FiberCancelled{};
}

void Fibers::cancel_all() {
  // Only the host may tear the machine down. Each context still alive is run in turn with its
  // cancel flag set: it unwinds (or, never started, skips its body) and hands back to the host.
  for (FiberId id = 1; id < contexts_.size(); ++id) {
    Context& c = *contexts_[id];
    if (c.finished) continue;
    c.cancelled = true;
    current_ = id;
    resume(*contexts_[kHostFiber], c);
  }
  current_ = kHostFiber;
}

}  // namespace quillbox::platform
