// What the program's layers (the console services, the kernel, the support routines and the
// program above them) use of the machine and its memory: what a DOS program does on a PC. The
// virtual PC and the real PC each give at least this, and each checks so where it is defined;
// anything more a machine has is its own build's business (the virtual PC's devices and time,
// the real PC's context parking) and program code that is built for both may not use it.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/address.h"
#include "platform/registers.h"
#include "platform/host/trace_class.h"

namespace quillbox::platform {

// The first megabyte, by segment:offset or linearly.
template <typename M>
concept ProgramMemory = requires(M& mem, const M& seen, std::uint16_t seg, std::uint16_t off,
                                 std::uint32_t linear, std::uint8_t byte, std::uint16_t word, std::uint32_t dword,
                                 FarPtr far, std::span<std::uint8_t> into, const std::vector<std::uint8_t>& from,
                                 std::string text) {
  { seen.read8(seg, off) } -> std::same_as<std::uint8_t>;
  { seen.read16(seg, off) } -> std::same_as<std::uint16_t>;
  { seen.read32(seg, off) } -> std::same_as<std::uint32_t>;
  { seen.read8(linear) } -> std::same_as<std::uint8_t>;
  { seen.read_far(seg, off) } -> std::same_as<FarPtr>;
  mem.write8(seg, off, byte);
  mem.write16(seg, off, word);
  mem.write32(seg, off, dword);
  mem.write8(linear, byte);
  mem.write_far(seg, off, far);
  seen.read_block(seg, off, into);
  mem.write_block(seg, off, from);
  mem.fill(seg, off, dword, byte);
  // A forward byte copy between linear addresses, as REP MOVSB makes it.
  mem.copy(linear, linear, dword);
  { seen.read_asciiz(seg, off, std::size_t{64}) } -> std::same_as<std::string>;
  mem.write_asciiz(seg, off, text);
};

// The machine: INT and far calls with a register image (the registers are the whole result; a
// machine may tell more, which the program leaves alone), the vector table, code at far
// addresses, ports, the interrupt flag, HLT, execution contexts, the trace and a machine fault.
template <typename M>
concept ProgramMachine = requires(M& m, const M& seen, Regs& r, FarPtr at, std::uint8_t n, std::uint16_t port,
                                  std::uint8_t byte, std::uint16_t flags, TraceClass c, std::string_view line,
                                  const std::string& report, void (*code)(M&, Regs&)) {
  // The machine's own memory, the same for every caller.
  requires std::is_lvalue_reference_v<decltype(m.memory())>;
  requires ProgramMemory<std::remove_reference_t<decltype(m.memory())>>;
  seen.memory().read8(at.segment, at.offset);
  { seen.vector(n) } -> std::same_as<FarPtr>;
  m.set_vector(n, at);
  m.int_(n, r);
  m.call_far(at, r);
  // For the running handler: return with RETF, leaving the caller's flags on the stack.
  m.leave_flags_on_stack();
  m.install_code(at, "name", code);
  { seen.has_code(at) } -> std::same_as<bool>;
  { m.in(port) } -> std::same_as<std::uint8_t>;
  m.out(port, byte);
  m.cli();
  m.sti();
  { seen.interrupts_enabled() } -> std::same_as<bool>;
  { seen.flags_image() } -> std::same_as<std::uint16_t>;
  m.restore_interrupt_flag(flags);
  m.halt();
  m.idle_poll();
  m.switch_to(seen.current_fiber());
  { seen.tracing(c) } -> std::same_as<bool>;
  m.trace(c, line);
  m.stop(report);
};

}  // namespace quillbox::platform
