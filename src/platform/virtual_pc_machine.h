// The virtual PC: memory, devices, the code that lives at far addresses, interrupt dispatch,
// execution contexts and virtual time. BIOS, DOS and drivers are installed on top of it as
// native code; the machine itself knows nothing of them.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/address.h"
#include "platform/cpu/x86_core.h"
#include "platform/devices/crt.h"
#include "platform/dos/drives/disk_channel.h"
#include "platform/fault.h"
#include "platform/contexts/fiber.h"
#include "platform/idle_decision.h"
#include "platform/devices/keyboard_controller.h"
#include "platform/machine_interface.h"
#include "platform/devices/pic.h"
#include "platform/devices/pit.h"
#include "platform/devices/port_bus.h"
#include "platform/devices/printer.h"
#include "platform/registers.h"
#include "platform/assembly/settings.h"
#include "platform/host/trace.h"
#include "platform/virtual_pc_memory.h"

namespace quillbox::platform {

class Machine;

// Code at a far address. It runs with the registers of the INT or far call that reached it and
// returns its results in them. On return from an interrupt the flags in the registers become
// the caller's flags (IRET of a stack frame the handler may have edited).
using NativeCode = std::function<void(Machine&, Regs&)>;

// What an INT or far call leaves behind besides the registers: INT 25h/26h return with RETF and
// leave the caller's flags on the stack for it to pop.
struct CallOutcome {
  std::optional<std::uint16_t> flags_left_on_stack;
};

class Machine {
 public:
  explicit Machine(MachineSettings settings);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineSettings& settings() const { return settings_; }
  Memory& memory() { return memory_; }
  const Memory& memory() const { return memory_; }
  Pic& pic() { return pic_; }
  Pit& pit() { return pit_; }
  KeyboardController& keyboard() { return keyboard_; }
  Crt& crt() { return crt_; }
  Printer& printer() { return printer_; }
  DiskChannel& disk_channel() { return disk_channel_; }

  // ---- code at far addresses ----
  void install_code(FarPtr at, std::string name, NativeCode code);
  void remove_code(FarPtr at);
  bool has_code(FarPtr at) const;
  // The quick answer the x86 core asks before each instruction: false when no native code was
  // ever installed in the 256 bytes around the address.
  bool may_have_code_at(std::uint32_t linear) const { return code_pages_[linear >> kCodePageShift] != 0; }
  std::string code_name(FarPtr at) const;

  // ---- the CPU ----
  FarPtr vector(std::uint8_t n) const { return memory_.read_far(0, static_cast<std::uint16_t>(n * 4)); }
  void set_vector(std::uint8_t n, FarPtr to) { memory_.write_far(0, static_cast<std::uint16_t>(n * 4), to); }

  // INT n: an interrupt point, then the code the vector table names, with IF cleared.
  CallOutcome int_(std::uint8_t n, Regs& r);
  // PUSHF; CALL FAR target: how a hook chains to the handler it replaced.
  CallOutcome call_far(FarPtr target, Regs& r);
  // For the running handler: return with RETF, leaving the caller's flags on the stack.
  void leave_flags_on_stack();

  void cli() { if_ = false; }
  void sti() { if_ = true; service_interrupts(); }
  bool interrupts_enabled() const { return if_; }
  // PUSHF / POPF for code that must put the interrupt flag back as it found it.
  std::uint16_t flags_image() const { return static_cast<std::uint16_t>(kFlagsReserved | (if_ ? kFlagInterrupt : 0)); }
  void restore_interrupt_flag(std::uint16_t image) {
    if_ = (image & kFlagInterrupt) != 0;
    if (if_) service_interrupts();
  }

  // IN / OUT; both are interrupt points. The CRT's status port, untraced, is answered here.
  std::uint8_t in(std::uint16_t port) {
    service_interrupts();
    if (port == crt_status_port_ && !trace_.on(TraceClass::Bios)) return crt_.read_status();
    if (builtin_printer_port(port) && !trace_.on(TraceClass::Bios)) return printer_.read(port);
    return read_port(port);
  }
  void out(std::uint16_t port, std::uint8_t value) {
    if (builtin_printer_port(port) && !trace_.on(TraceClass::Bios)) {
      printer_.write(port, value);
      service_interrupts();
      return;
    }
    out_to_handler(port, value);
  }
  std::uint16_t in16(std::uint16_t port);
  void out16(std::uint16_t port, std::uint16_t value);
  // Lets a driver claim further ports, or take over a device's; an access to a port nobody
  // decodes stops the machine.
  void attach_port(std::uint16_t port, PortBus::Read read, PortBus::Write write);

  // Delivers every pending hardware interrupt that IF and the PIC allow, nested in the caller.
  // Asked at every interrupt point (a status port may be read thousands of times a pop-up), so
  // the common answer, nothing to do, takes no call.
  void service_interrupts() {
    if (key_can_load() || (if_ && pic_.has_unmasked_request())) deliver_pending();
  }
  // HLT: waits until an interrupt has been delivered or time has passed. The idle point of
  // every wait loop; when nothing is due the machine is idle and the host gets control.
  void halt();
  // HLT in a wait for nothing but a key (a keyboard read, a poll that found none): the host may
  // sleep until a key comes when nothing else is going on.
  void halt_for_key();
  // A polling service found nothing for the program (no key waiting). A program that polls in a
  // loop with nothing else happening is idle, and the poll halts. One that has done work
  // between each of its last few polls runs on at full speed, so work that checks for a key
  // between its steps is not paced by the clock; a tick that is due still comes at such a poll.
  void idle_poll();

  // ---- for the x86 core ----
  // Code in memory (no native code at the address) runs on the core; so do programs loaded
  // from the drives.
  X86Core& core() { return core_; }
  // Native code reached from x86 code, with the frame's registers and the interrupt flag the
  // core had; true when it returns with RETF and leaves the flags on the stack.
  bool run_native(FarPtr at, Regs& r, bool interrupts_on);
  // Whether the core should look for an interrupt before its next instruction.
  bool interrupt_due(bool interrupts_on) const {
    return key_can_load() || (interrupts_on && pic_.has_unmasked_request());
  }
  // The vector of the hardware interrupt the core takes now, if any.
  std::optional<std::uint8_t> acknowledge_interrupt(bool interrupts_on);
  // IN and OUT of x86 code: the core takes interrupts between its instructions itself.
  std::uint8_t cpu_in(std::uint16_t port) { return read_port(port); }
  void cpu_out(std::uint16_t port, std::uint8_t value);
  // HLT of x86 code: time passes or the host gets control; the interrupt that ends the wait is
  // the core's to take.
  void cpu_halt(bool interrupts_on);
  // Asked every so many instructions of x86 code that runs without waiting: time the host has
  // granted passes (a tick comes), or the host gets a turn as at a busy program's poll.
  void cpu_slice();
  // DOS's wait for a key looks at the keyboard service: a HLT of x86 code inside that look,
  // before any interrupt comes or native code is called, waits for nothing but a key (a
  // resident keyboard handler's idle poll), as the built-in service's poll does, so the host may
  // sleep through it. An interrupt taken or a call to native code ends the look's claim: what
  // an interrupt handler or code that calls on (a pop-up) waits for is its own.
  void set_in_key_look(bool on) { in_key_look_ = on; }
  // IF as x86 code left it on returning to native code.
  void restore_interrupt_flag_quietly(bool on) { if_ = on; }

  // ---- virtual time ----
  std::uint64_t now() const { return clocks_; }          // PIT input clocks since boot
  std::uint64_t ticks() const { return ticks_; }         // timer ticks since boot
  const ClockStart& clock_start() const { return start_; }

  // ---- execution contexts ----
  Fibers& fibers() { return fibers_; }
  FiberId spawn(std::string name, Fibers::Body body) { return fibers_.spawn(std::move(name), std::move(body)); }
  void switch_to(FiberId target) {
    if (trace_.on(TraceClass::Kernel)) trace_switch(target);
    fibers_.switch_to(target);
  }
  FiberId current_fiber() const { return fibers_.current(); }

  // ---- the host's controls ----
  // Makes the context that runs first (normally the BIOS's power-on code).
  void power_on(Fibers::Body boot);
  // Runs the machine until it is idle: the running context waits for a key or for time, no
  // interrupt is deliverable and no tick is owed. Rethrows a machine fault.
  void run_until_idle();
  // Lets n timer ticks pass, running until idle after each.
  void advance_ticks(std::uint64_t n);
  // While a program runs at full speed, asked at each of its polls whether the host wants a
  // turn (to take keys, draw, keep time); yes returns to the host with the machine busy. Without
  // it, as in headless runs, the machine runs on until it is idle.
  void set_host_turn_check(std::function<bool()> wants_turn) { host_wants_turn_ = std::move(wants_turn); }
  // The machine came back to the host in the middle of work rather than idle.
  bool busy() const { return busy_; }
  // The machine came back to the host idle in a wait for a key (not for time).
  bool idle_for_key() const { return idle_for_key_; }
  // Keys from the host: set-1 scan codes into the keyboard controller.
  void push_scan_codes(std::span<const std::uint8_t> codes) {
    if (trace_.on(TraceClass::Keys)) trace_scan_codes(codes);
    keyboard_.push(codes);
  }

  // ---- the trace ----
  // Whether lines of class `c` are written: test it before building an expensive text.
  bool tracing(TraceClass c) const { return trace_.on(c); }
  // One line of class `c` with the tick and the running context, when that class is traced.
  void trace(TraceClass c, std::string_view text) {
    if (trace_.on(c)) trace_.line(c, ticks_, fibers_.name(fibers_.current()), text);
  }
  void flush_trace() { trace_.flush(); }

  // Switches the machine off (the BIOS's power management does this): the running context never
  // runs again and the host's run controls return at once from now on.
  [[noreturn]] void power_off();
  bool powered_off() const { return powered_off_; }

  bool stopped() const { return fault_ != nullptr; }
  std::string fault_report() const;
  // Stops the machine from inside: the report reaches the host from run_until_idle.
  [[noreturn]] void stop(const std::string& report);

 private:
  // The next key byte comes once the last one was read and its interrupt has ended: handlers
  // chained on IRQ 1 each read port 60h and must all see the same byte, as on a PC, where the
  // keyboard's next byte takes far longer to come than a chain of handlers to run.
  bool key_can_load() const {
    return keyboard_.can_load() && (pic_.in_service() & (1u << kKeyboardIrq)) == 0;
  }
  void load_next_key() {
    if (key_can_load() && keyboard_.load_next()) pic_.raise(kKeyboardIrq);
  }

  // A handler and its calls in progress, on any context. One removed or replaced while it runs
  // waits in retired_ until its last call returns (a handler may unhook itself).
  struct CodeBody {
    NativeCode run;
    int calls = 0;
  };
  struct InstalledCode {
    std::string name;
    std::unique_ptr<CodeBody> body;
  };
  class RunningCall;
  void retire(InstalledCode& installed);

  // How a handler was reached, for the report when no code is there.
  struct CallSite {
    enum class Kind { Interrupt, FarCall, Irq } kind;
    int irq = 0;
    std::uint8_t vector = 0;
    std::string describe() const;
  };
  using CallRecord = std::vector<std::uint8_t>;  // bytes, not bits: pushed and popped every call
  CallOutcome call_code(FarPtr target, Regs& r, bool clear_if, const CallSite& how);
  InstalledCode* installed_at(std::uint32_t linear);
  CallRecord& call_stack_of_current();
  const PortBus::Handler& port_handler(std::uint16_t port, bool write);
  std::uint8_t read_port(std::uint16_t port);  // IN past its interrupt point
  void out_to_handler(std::uint16_t port, std::uint8_t value);  // OUT but the printer's fast way
  int deliver_pending();
  void tick();
  void halt_once(bool for_key);
  void halt_as(bool for_key);
  void yield_to_host();
  // What the program did since the last look: memory holds something else, a disk transfer ran
  // or a byte went out to the printer. Memory's record of a change starts over at each look.
  WorkSigns work_signs();
  std::uint64_t device_work() const { return disk_channel_.transfers() + printer_.port_writes(); }
  // Each device installs its ports on the bus.
  void attach_devices();
  void trace_call(TraceClass c, const char* how, std::uint8_t vector, const Regs& r);
  void trace_port(std::uint16_t port, bool write, std::uint8_t value);
  void trace_switch(FiberId target);
  void trace_scan_codes(std::span<const std::uint8_t> codes);
  [[noreturn]] void unknown_port(std::uint16_t port, bool write);

  MachineSettings settings_;
  ClockStart start_;
  Memory memory_;
  Pic pic_;
  Pit pit_;
  KeyboardController keyboard_;
  Crt crt_;
  Printer printer_;
  DiskChannel disk_channel_;
  PortBus ports_;
  std::unordered_map<std::uint32_t, InstalledCode> code_;
  // The handlers found last, by address: most calls go to a few, and a hash lookup (a division)
  // a call is a good part of a call's cost. An entry stays valid while its handler is installed
  // (the map never moves its elements); removing code forgets them all.
  struct FoundCode {
    std::uint32_t linear = kNoCode;
    InstalledCode* installed = nullptr;
  };
  static constexpr std::uint32_t kNoCode = 0xFFFFFFFF;
  static constexpr std::size_t kFoundCodeSlots = 64;
  std::array<FoundCode, kFoundCodeSlots> found_code_{};
  std::vector<std::unique_ptr<CodeBody>> retired_;
  static constexpr int kCodePageShift = 8;
  // A byte a page, not a bit: the x86 core asks before every instruction.
  std::vector<std::uint8_t> code_pages_ = std::vector<std::uint8_t>(kAddressSpaceSize >> kCodePageShift, 0);
  // The CRT's status port, read without its handler: a writer in step with the retrace reads it
  // some eight times a cell. kNoPort once a driver claims the port for itself.
  static constexpr std::uint32_t kNoPort = 0x10000;
  std::uint32_t crt_status_port_ = kNoPort;
  // The printer's ports are answered by the printer itself, without a handler call (a character
  // through INT 17h takes five accesses), until a driver claims one of them.
  bool printer_ports_builtin_ = false;
  bool builtin_printer_port(std::uint16_t port) const {
    return printer_ports_builtin_ && port >= kPrinterDataPort && port <= kPrinterControlPort;
  }
  // Per execution context, one entry per running handler: true when it returns with RETF and
  // leaves the caller's flags on the stack.
  std::unordered_map<FiberId, CallRecord> call_stacks_;
  // The running context's entry, kept for the next call (entries never move or go).
  FiberId stack_owner_ = kHostFiber;
  CallRecord* owner_stack_ = nullptr;
  bool if_ = false;
  std::uint64_t clocks_ = 0;
  std::uint64_t ticks_ = 0;
  std::uint64_t ticks_owed_ = 0;
  IdleDecision idle_;
  std::function<bool()> host_wants_turn_;
  bool busy_ = false;
  bool idle_for_key_ = false;
  bool in_key_look_ = false;
  FiberId machine_fiber_ = kHostFiber;  // the context to resume when the host runs the machine
  std::exception_ptr fault_;
  bool powered_off_ = false;
  Trace trace_;
  X86Core core_{*this};
  Fibers fibers_;  // last member: its destructor unwinds contexts that still use the others
};

static_assert(ProgramMachine<Machine>);

}  // namespace quillbox::platform
