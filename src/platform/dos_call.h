// How a program calls DOS and the expanded-memory manager, and how it puts its own
// critical-error handler in force for a stretch of calls. The same for every layer above and in
// both builds: it uses only the machine's INT and vector table.
#pragma once

#include <cstdint>

#include "pc/interrupts.h"
#include "platform/machine.h"

namespace quillbox::platform {

// INT 21h with `function` in AH and the other registers as given; the registers come back as
// DOS left them.
inline Regs dos_call(Machine& m, std::uint8_t function, Regs r = {}) {
  r.set_ah(function);
  m.int_(pc::interrupt::kDos, r);
  return r;
}

// INT 67h likewise; AH comes back 0 or the manager's error.
inline Regs ems_call(Machine& m, std::uint8_t function, Regs r = {}) {
  r.set_ah(function);
  m.int_(pc::interrupt::kExpandedMemory, r);
  return r;
}

// Puts `handler` on interrupt 24h for the life of the scope and the previous handler back on
// every way out, so DOS asks no user about a drive that fails while the scope's calls run. A
// process that ends inside the scope has had its own handler put back by DOS already: the
// scope then leaves the vector alone rather than name a handler in memory DOS has taken back.
class CriticalErrorScope {
 public:
  CriticalErrorScope(Machine& m, FarPtr handler)
      : m_(m), handler_(handler), previous_(m.vector(pc::interrupt::kCriticalError)) {
    m.set_vector(pc::interrupt::kCriticalError, handler);
  }
  ~CriticalErrorScope() {
    if (m_.vector(pc::interrupt::kCriticalError) == handler_) m_.set_vector(pc::interrupt::kCriticalError, previous_);
  }
  CriticalErrorScope(const CriticalErrorScope&) = delete;
  CriticalErrorScope& operator=(const CriticalErrorScope&) = delete;

 private:
  Machine& m_;
  FarPtr handler_;
  FarPtr previous_;
};

}  // namespace quillbox::platform
