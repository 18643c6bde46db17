/*
 * Runs interrupts and far calls on the virtual PC, routes port access to its devices and shares
 * time with the host. INT, far calls and hardware interrupts meet in call_code, which runs the
 * native code installed at the target or lets the core execute the bytes there. if_ is the
 * machine's interrupt flag, and requests raised in pic_ wait until it is set. Machine code runs on
 * its own contexts: one that waits yields to the host's, and run_until_idle switches back to it.
 * The host grants time as ticks_owed_, which halts, polls and core slices spend one tick at a
 * time.
 */
#include "platform/virtual_pc_machine.h"

#include <cstdio>
#include <ctime>
#include <memory>

#include "pc/interrupts.h"
#include "pc/ports.h"

namespace quillbox::platform {

namespace {

// The class an interrupt's calls are traced under: DOS and its companions, expanded memory, the
// keyboard (its IRQ and service), and the BIOS for the rest.
TraceClass trace_class_of(std::uint8_t vector) {
  if (vector == pc::interrupt::kExpandedMemory) return TraceClass::Ems;
  if (vector == pc::interrupt::kKeyboard || vector == pc::interrupt::kKeyboardService) return TraceClass::Keys;
  if (vector >= pc::interrupt::kTerminate && vector <= pc::interrupt::kMultiplex) return TraceClass::Dos;
  return TraceClass::Bios;
}

TraceClass trace_class_of_port(std::uint16_t port) {
  return port == pc::port::kKeyboardData || port == pc::port::kKeyboardStatus ? TraceClass::Keys : TraceClass::Bios;
}

ClockStart host_local_time() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm counts years from 1900 and months from 0: 91 and 0 become 1991 and 1.
  return ClockStart{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Keeps the record of a running handler balanced even when a fault or a process end unwinds it.
class CallScope {
 public:
  // The new entry says that the flags are not left on the stack; leave_flags_on_stack() changes
  // the top one while the handler runs.
  explicit CallScope(std::vector<std::uint8_t>& stack) : stack_(stack) { stack_.push_back(false); }
  ~CallScope() { stack_.pop_back(); }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
  bool leave_flags() const { return stack_.back() != 0; }

 private:
  // Bound on entry to the stack of the calling context, so the same stack is popped even if the
  // handler switched contexts meanwhile.
  std::vector<std::uint8_t>& stack_;
};

}  // namespace

Machine::Machine(MachineSettings settings)
    : settings_(std::move(settings)),
      start_(settings_.clock.value_or(host_local_time())),
      printer_(settings_.printer_output, settings_.printer_command, settings_.printer_text),
      trace_(settings_.trace) {
  if (settings_.adapter != Adapter::Mda) memory_.set_colour_text_observer(&crt_);
  attach_devices();
  // The first failure is kept, as later ones may only follow from it; run_until_idle throws it to
  // the host.
  fibers_.set_failure_handler([this](std::exception_ptr e) {
    if (!fault_) fault_ = e;
  });
}

Machine::~Machine() = default;

// ---------------------------------------------------------------- code at far addresses

// One call of a handler: counted while it runs, a retired handler freed after its last call.
class Machine::RunningCall {
 public:
  RunningCall(CodeBody& body, std::vector<std::unique_ptr<CodeBody>>& retired) : body_(body), retired_(retired) {
    ++body_.calls;
  }
  ~RunningCall() {
    // The body that has just finished may itself be in retired_ and be freed here, so nothing may
    // touch body_ after this.
    if (--body_.calls == 0 && !retired_.empty()) {
      std::erase_if(retired_, [](const std::unique_ptr<CodeBody>& b) { return b->calls == 0; });
    }
  }
  RunningCall(const RunningCall&) = delete;
  RunningCall& operator=(const RunningCall&) = delete;

 private:
  CodeBody& body_;
  std::vector<std::unique_ptr<CodeBody>>& retired_;
};

// A handler may replace or remove itself while it runs, and destroying its body then would pull
// the code from under it. A running body moves to retired_ and leaves a null pointer behind, so
// the caller must overwrite or erase the entry at once. An idle body stays and goes with the
// entry.
void Machine::retire(InstalledCode& installed) {
  if (installed.body && installed.body->calls > 0) retired_.push_back(std::move(installed.body));
}

void Machine::install_code(FarPtr at, std::string name, NativeCode code) {
  // The key is the linear address, so 1234:0005 and 1230:0045 both name the entry 12345h.
  // Replacing an entry in place keeps pointers to it in found_code_ good, and misses are not
  // cached, so the cache needs no clearing here.
  InstalledCode& installed = code_[at.linear()];
  retire(installed);
  installed = {std::move(name), std::make_unique<CodeBody>(CodeBody{std::move(code)})};
  // remove_code leaves this mark set: it tells that a page may hold code, not that it does.
  code_pages_[at.linear() >> kCodePageShift] = 1;
}

void Machine::remove_code(FarPtr at) {
  const auto it = code_.find(at.linear());
  if (it == code_.end()) return;
  retire(it->second);
  code_.erase(it);
  // A slot may still point to the erased entry, so the cache is emptied.
  found_code_.fill(FoundCode{});
}

// Looks in a small direct-mapped cache before the map. Two addresses that share a slot simply
// displace each other, as the full linear address is compared.
Machine::InstalledCode* Machine::installed_at(std::uint32_t linear) {
  FoundCode& slot = found_code_[(linear ^ (linear >> 6)) % kFoundCodeSlots];
  if (slot.linear == linear) return slot.installed;
  const auto it = code_.find(linear);
  if (it == code_.end()) return nullptr;
  slot = FoundCode{linear, &it->second};
  return slot.installed;
}

Machine::CallRecord& Machine::call_stack_of_current() {
  const FiberId current = fibers_.current();
  // The map is searched only when another context than last time asks.
  if (owner_stack_ == nullptr || stack_owner_ != current) {
    owner_stack_ = &call_stacks_[current];
    stack_owner_ = current;
  }
  return *owner_stack_;
}

bool Machine::has_code(FarPtr at) const { return code_.count(at.linear()) != 0; }

std::string Machine::code_name(FarPtr at) const {
  const auto it = code_.find(at.linear());
  return it == code_.end() ? std::string{} : it->second.name;
}

// ---------------------------------------------------------------- the CPU

CallOutcome Machine::int_(std::uint8_t n, Regs& r) {
  service_interrupts();
  if (trace_.on(trace_class_of(n))) trace_call(trace_class_of(n), "INT", n, r);
  // The vector is read only now, so a handler that ran in service_interrupts() may have changed
  // it.
  return call_code(vector(n), r, true, CallSite{CallSite::Kind::Interrupt, 0, n});
}

CallOutcome Machine::call_far(FarPtr target, Regs& r) {
  return call_code(target, r, false, CallSite{CallSite::Kind::FarCall});
}

std::string Machine::CallSite::describe() const {
  switch (kind) {
    case Kind::Interrupt: return "INT " + hex(vector, 2) + "h";
    case Kind::FarCall: return "far call";
    case Kind::Irq: return "IRQ " + std::to_string(irq) + " (INT " + hex(vector, 2) + "h)";
  }
  return {};
}

void Machine::leave_flags_on_stack() {
  auto& stack = call_stack_of_current();
  if (stack.empty()) stop("RETF with flags on the stack outside any handler");
  // Marks the innermost running handler of this context only; call_code or run_native reads the
  // mark when that handler returns.
  stack.back() = true;
}

CallOutcome Machine::call_code(FarPtr target, Regs& r, bool clear_if, const CallSite& how) {
  InstalledCode* const installed = installed_at(target.linear());
  // A null vector names no handler, and none starts with two zero bytes: memory nobody filled.
  if (installed == nullptr && (target.is_null() || memory_.read16(target.segment, target.offset) == 0))
    stop(how.describe() + " goes to " + target.to_string() + ", where no code is installed");
  // Without native code at the target, the code in memory there runs on the core.
  CodeBody* const body = installed == nullptr ? nullptr : installed->body.get();
  // A hook that chains with its own registers (PUSHF; CALL FAR) must get its own frame's
  // interrupt flag back, or its IRET would resume the interrupted code with interrupts off.
  const bool frame_if = r.if_();
  // The handler's image carries the machine's flag, not the caller's copy. If a hook chains with
  // IF set in r while if_ is off, the handler sees IF clear, if_ stays off on an unchanged return,
  // and r gets its set IF back below.
  r.set_if(if_);
  // Taken before if_ is cleared, as INT pushes the flags first: the image still shows whether
  // interrupts were on.
  const std::uint16_t pushed_flags = r.flags;
  if (clear_if) if_ = false;

  bool flags_left = false;
  {
    CallScope scope(call_stack_of_current());
    if (body != nullptr) {
      // Keeps the body alive if the handler replaces or removes its own code.
      const RunningCall running(*body, retired_);
      body->run(*this, r);
    } else if (core_.call(target, r)) {
      // Code run by the core reports its kind of return here, so both paths share one record.
      leave_flags_on_stack();
    }
    // Must be read before the scope ends, which pops the entry.
    flags_left = scope.leave_flags();
  }
  // Without an IRET nothing restores the flags: if_ and r stay as the handler left them, and the
  // caller gets the pushed image to deal with.
  if (flags_left) return CallOutcome{pushed_flags};
  if_ = r.if_();  // IRET: the flags image, as the handler left it
  r.set_if(frame_if);
  // A return that turns interrupts on lets waiting requests in at once.
  if (if_) service_interrupts();
  return CallOutcome{};
}

// Runs native code that the core has reached. Unlike call_code it neither builds nor restores a
// flags image; it returns whether the handler left the flags on the stack, and the return itself
// is up to the caller.
bool Machine::run_native(FarPtr at, Regs& r, bool interrupts_on) {
  InstalledCode* const installed = installed_at(at.linear());
  if (installed == nullptr) stop("native code at " + at.to_string() + " vanished as the core reached it");
  CodeBody& body = *installed->body;
  if_ = interrupts_on;
  in_key_look_ = false;  // x86 code that calls on to native code inside a key look does more than poll
  CallScope scope(call_stack_of_current());
  const RunningCall running(body, retired_);
  body.run(*this, r);
  return scope.leave_flags();
}

// Only acknowledges the request and returns its vector; the caller has to enter the handler, where
// deliver_pending calls it itself.
std::optional<std::uint8_t> Machine::acknowledge_interrupt(bool interrupts_on) {
  load_next_key();
  if (!interrupts_on) return std::nullopt;
  const auto irq = pic_.deliverable();
  if (!irq) return std::nullopt;
  in_key_look_ = false;
  return pic_.acknowledge(*irq);
}

// Delivers no interrupts, even if the write raises or unmasks one; out_to_handler adds that step.
void Machine::cpu_out(std::uint16_t port, std::uint8_t value) {
  if (trace_.on(trace_class_of_port(port))) trace_port(port, true, value);
  if (builtin_printer_port(port)) {
    printer_.write(port, value);
  } else {
    port_handler(port, true).write(value);
  }
}

void Machine::cpu_slice() {
  // An owed tick goes before the host's turn. tick() only raises the request, and no handler is
  // called from here.
  if (ticks_owed_ > 0) {
    --ticks_owed_;
    tick();
  } else if (host_wants_turn_ && host_wants_turn_()) {
    // busy_ is set just for this yield, which interrupts running work and is no wait for an event.
    busy_ = true;
    yield_to_host();
    busy_ = false;
  }
}

// The core's counterpart of halt_as: it may spend one tick or yield once, but leaves the delivery
// of interrupts to the caller.
void Machine::cpu_halt(bool interrupts_on) {
  if_ = interrupts_on;
  const bool set_aside = idle_.set_aside_at_halt(work_signs());
  load_next_key();
  if (!interrupts_on || !pic_.deliverable()) {  // a request behind one in service does not wake it
    if (ticks_owed_ > 0) {
      --ticks_owed_;
      tick();
    } else {
      idle_for_key_ = in_key_look_;
      yield_to_host();
      idle_for_key_ = false;
    }
  }
  idle_.back_from_halt(work_signs(), set_aside);
}

const PortBus::Handler& Machine::port_handler(std::uint16_t port, bool write) {
  const PortBus::Handler& h = ports_.at(port);
  // A port attached for one direction only still stops the machine when used in the other.
  if (write ? !h.write : !h.read) unknown_port(port, write);
  return h;
}

std::uint8_t Machine::read_port(std::uint16_t port) {
  const std::uint8_t value = port == crt_status_port_       ? crt_.read_status()
                              : builtin_printer_port(port) ? printer_.read(port)
                                                           : port_handler(port, false).read();
  if (trace_.on(trace_class_of_port(port))) trace_port(port, false, value);
  return value;
}

void Machine::out_to_handler(std::uint16_t port, std::uint8_t value) {
  cpu_out(port, value);
  service_interrupts();
}

std::uint16_t Machine::in16(std::uint16_t port) {
  // A statement of its own fixes the order, low port first. Bytes 34h and 12h give 1234h.
  const std::uint8_t lo = in(port);
  return static_cast<std::uint16_t>(lo | (in(static_cast<std::uint16_t>(port + 1)) << 8));
}

void Machine::out16(std::uint16_t port, std::uint16_t value) {
  out(port, static_cast<std::uint8_t>(value & 0xFF));
  out(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

void Machine::attach_port(std::uint16_t port, PortBus::Read read, PortBus::Write write) {
  if (port == crt_status_port_) crt_status_port_ = kNoPort;  // the claimer's handler answers now
  // Claiming one printer port ends the shortcut for all of them; those not claimed are then
  // reached through ports_, where attach_devices registered them.
  if (builtin_printer_port(port)) printer_ports_builtin_ = false;
  ports_.attach(port, std::move(read), std::move(write));
}

void Machine::unknown_port(std::uint16_t port, bool write) {
  stop(std::string(write ? "OUT to" : "IN from") + " port " + hex(port, 4) + "h, which no device decodes");
}

void Machine::attach_devices() {
  pic_.attach_ports(ports_);
  pit_.attach_ports(ports_, clocks_);
  keyboard_.attach_ports(ports_);
  crt_.attach_ports(ports_, settings_.adapter == Adapter::Mda ? pc::port::kMonoCrtBase : pc::port::kColourCrtBase);
  crt_status_port_ = crt_.status_port();
  printer_.attach_ports(ports_);
  printer_ports_builtin_ = true;
}

// Runs handlers until no request is deliverable or one returns with interrupts off. The result
// tells halt_once whether anything woke the processor.
int Machine::deliver_pending() {
  int delivered = 0;
  load_next_key();
  if (!if_ || !pic_.has_unmasked_request()) return 0;
  while (if_) {
    const auto irq = pic_.deliverable();
    if (!irq) break;
    const std::uint8_t vec = pic_.acknowledge(*irq);
    in_key_look_ = false;
    // The handler starts with cleared registers; call_code puts the current if_ into the flags.
    Regs r;
    if (vec != pc::interrupt::kTimer && trace_.on(trace_class_of(vec))) trace_call(trace_class_of(vec), "IRQ", vec, r);
    call_code(vector(vec), r, true, CallSite{CallSite::Kind::Irq, *irq, vec});
    ++delivered;
    load_next_key();
  }
  return delivered;
}

void Machine::halt() { halt_as(false); }

void Machine::halt_for_key() { halt_as(true); }

void Machine::halt_as(bool for_key) {
  const bool set_aside = idle_.set_aside_at_halt(work_signs());
  halt_once(for_key);
  idle_.back_from_halt(work_signs(), set_aside);
}

WorkSigns Machine::work_signs() { return WorkSigns{device_work(), memory_.take_change()}; }

// Waits for one event at most: a request already pending, else an owed tick, else whatever the
// host brings. Pending requests come first, or the processor would sleep past an interrupt that
// should wake it.
void Machine::halt_once(bool for_key) {
  if (deliver_pending() > 0) return;
  if (ticks_owed_ > 0) {
    --ticks_owed_;
    tick();
    deliver_pending();
    return;
  }
  // Set only around the yield, while the host can look at what the machine waits for.
  idle_for_key_ = for_key;
  yield_to_host();
  idle_for_key_ = false;
  deliver_pending();
}

void Machine::idle_poll() {
  // A poll not judged to be part of work becomes a wait for a key. Otherwise it returns quickly,
  // after one owed tick or a host turn if either is due.
  if (!idle_.runs_at_full_speed(work_signs())) {
    halt_for_key();
  } else if (ticks_owed_ > 0) {  // the timer interrupts the work
    --ticks_owed_;
    tick();
    deliver_pending();
  } else if (host_wants_turn_ && host_wants_turn_()) {
    busy_ = true;
    yield_to_host();
    busy_ = false;
    deliver_pending();
  }
}

// ---------------------------------------------------------------- time and the host

void Machine::tick() {
  // One tick is a full period of timer channel 0: with a divisor of 1000, three ticks add 3000
  // clocks.
  clocks_ += pit_.channel0_divisor();
  ++ticks_;
  printer_.tick(ticks_);
  // The request waits in pic_; the timer handler runs at the next delivery.
  pic_.raise(0);
}

void Machine::power_on(Fibers::Body boot) { machine_fiber_ = spawn("power-on", std::move(boot)); }

void Machine::yield_to_host() {
  if (fibers_.current() == kHostFiber) {
    // Host code called into the machine and it waits for an event only the host could bring.
    stop("a wait for a key or for time was reached on the host's own context; run such code on a "
         "machine context (power_on or spawn)");
  }
  // Not always the boot context: the host must resume the one that yielded.
  machine_fiber_ = fibers_.current();
  fibers_.switch_to(kHostFiber);
}

void Machine::run_until_idle() {
  // fault_ is kept after the throw, so a later call reports the same failure instead of resuming a
  // broken machine.
  if (fault_) std::rethrow_exception(fault_);
  if (powered_off_) {
    ticks_owed_ = 0;
    return;
  }
  if (fibers_.current() != kHostFiber) stop("the host's run control was called from inside the machine");
  if (machine_fiber_ == kHostFiber || !fibers_.alive(machine_fiber_)) {
    ticks_owed_ = 0;  // powered off: nothing runs, time stands still
    return;
  }
  fibers_.switch_to(machine_fiber_);
  // The run just made may have failed, and its exception must reach the host from here.
  if (fault_) std::rethrow_exception(fault_);
}

void Machine::advance_ticks(std::uint64_t n) {
  // With 3 ticks granted, a program that only halts with interrupts on first returns from its
  // parked halt, spends a tick in each of the next three, and yields in the fourth.
  ticks_owed_ += n;
  run_until_idle();
}

std::string Machine::fault_report() const {
  if (!fault_) return {};
  try {
    std::rethrow_exception(fault_);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "machine stopped: unknown failure";
  }
}

void Machine::stop(const std::string& report) { machine_fault(report); }

void Machine::power_off() {
  // Set before the yield, so that run_until_idle returns early and does not resume this context.
  powered_off_ = true;
  // The context that switched the machine off stays parked until the machine is torn down.
  for (;;) yield_to_host();
}

// ---------------------------------------------------------------- the trace

void Machine::trace_call(TraceClass c, const char* how, std::uint8_t vector, const Regs& r) {
  // A three-letter prefix gives 3 + 4 + 6 * 8 = 55 characters, which fits; a longer one would be
  // cut, not overrun.
  char text[96];
  std::snprintf(text, sizeof text, "%s %02Xh AX=%04X BX=%04X CX=%04X DX=%04X DS=%04X ES=%04X", how, vector, r.ax, r.bx,
                r.cx, r.dx, r.ds, r.es);
  trace_.line(c, ticks_, fibers_.name(fibers_.current()), text);
}

void Machine::trace_port(std::uint16_t port, bool write, std::uint8_t value) {
  trace_.port(trace_class_of_port(port), ticks_, fibers_.name(fibers_.current()), port, write, value);
}

void Machine::trace_switch(FiberId target) {
  trace_.line(TraceClass::Kernel, ticks_, fibers_.name(fibers_.current()), "switch to " + fibers_.name(target));
}

void Machine::trace_scan_codes(std::span<const std::uint8_t> codes) {
  std::string text = "scan codes";
  // Room for a space, two hex digits and the terminator.
  char code[4];
  for (const std::uint8_t c : codes) {
    std::snprintf(code, sizeof code, " %02X", c);
    text += code;
  }
  trace_.line(TraceClass::Keys, ticks_, fibers_.name(fibers_.current()), text);
}

}  // namespace quillbox::platform
