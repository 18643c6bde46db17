// Processes: EXEC of built-in programs, process headers and environments, process end and
// keep-resident, and the memory functions over the chain.
#include <algorithm>

#include "pc/interrupts.h"
#include "platform/dos/services/dos.h"
#include "platform/dos/services/errors.h"
#include "platform/dos/drives/names.h"
#include "platform/dos/services/psp.h"

namespace quillbox::platform::dos {

namespace {
constexpr std::uint16_t kMaxEnvironmentBytes = 32768;
// Floor for the block that keep leaves behind, however little the program asks for.
constexpr std::uint16_t kMinimumResidentParagraphs = 6;
// Marks a free slot in a process's handle table.
constexpr std::uint8_t kClosedHandle = 0xFF;
constexpr std::uint8_t kNoInheritBit = 0x80;

// A count byte comes before the text. The cap of 126 leaves room for that byte and the closing
// carriage return in the 128 bytes build_psp has for them.
std::string read_command_tail(const Memory& mem, FarPtr at) {
  if (at.is_null()) return {};
  const std::uint8_t length = std::min<std::uint8_t>(mem.read8(at.segment, at.offset), 126);
  std::string tail(length, '\0');
  mem.read_block(at.segment, static_cast<std::uint16_t>(at.offset + 1),
                 {reinterpret_cast<std::uint8_t*>(tail.data()), tail.size()});
  return tail;
}
}  // namespace

// ---------------------------------------------------------------- EXEC

// The path a program's environment names it by: drive, root, upper-case name with extension.
static std::string program_path(const std::string& given, char drive) {
  // Directories in the given name are dropped: "games\play" on drive C becomes C:\PLAY.EXE.
  std::string name = upper(given);
  const auto cut = name.find_last_of("\\/:");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  if (name.find('.') == std::string::npos) name += ".EXE";
  return std::string(1, drive) + ":\\" + name;
}

// ES:BX points at the parameter block: environment segment at 0, then far pointers to the command
// tail at 2 and the two FCBs at 6 and 10. The call returns to the parent only after
// wait_for_child, once the child has ended or stayed resident.
void Dos::exec(Regs& r) {
  if (r.al() != 0x00) return fail(r, kErrorInvalidFunction);  // only load-and-execute
  const auto& mem = m_.memory();
  const std::string name = read_name(r.ds, r.dx);
  // Built-in programs come first; the drives are searched only when none matches.
  const BuiltinProgram* program = programs_.find(name);
  BuiltinProgram from_file;
  std::string path;
  if (program != nullptr) {
    path = program_path(name, current_drive());
  } else {
    if (const std::uint16_t error = program_from_file(name, from_file, path); error != 0) return fail(r, error);
    program = &from_file;
  }
  const std::uint16_t environment = mem.read16(r.es, r.bx);
  const std::string tail = read_command_tail(mem, mem.read_far(r.es, static_cast<std::uint16_t>(r.bx + 2)));
  const FarPtr fcb1 = mem.read_far(r.es, static_cast<std::uint16_t>(r.bx + 6));
  const FarPtr fcb2 = mem.read_far(r.es, static_cast<std::uint16_t>(r.bx + 10));
  std::uint16_t psp = 0;
  const std::uint16_t error =
      start_process(*program, path, environment, tail, fcb1, fcb2, psp);
  if (error != 0) return fail(r, error);
  wait_for_child(processes_.at(psp).fiber);
  succeed(r);
}

// There is no caller to hand an error to, so a failure stops the machine. Control passes with a
// plain switch, as no parent waits for this process.
void Dos::run_first_process(const std::string& name, const std::string& command_tail) {
  const BuiltinProgram* program = programs_.find(name);
  if (program == nullptr) m_.stop("the first program, " + name + ", is not among the built-in programs");
  std::uint16_t psp = 0;
  const std::uint16_t error =
      start_process(*program, program_path(name, current_drive()), 0, command_tail, {}, {}, psp);
  if (error != 0) m_.stop("no memory for the first program, " + name);
  m_.switch_to(processes_.at(psp).fiber);
}

std::uint16_t Dos::start_process(const BuiltinProgram& program, const std::string& path,
                                 std::uint16_t environment_source, const std::string& tail, FarPtr fcb1,
                                 FarPtr fcb2, std::uint16_t& psp) {
  const std::uint16_t parent = current_psp();
  // A zero segment in the parameter block means a copy of the parent's environment. Without a
  // parent it stays zero and build_environment uses its default strings.
  if (environment_source == 0 && parent != 0) environment_source = m_.memory().read16(parent, kPspEnvironment);
  const std::uint16_t environment = build_environment(environment_source, path);
  if (environment == 0) return kErrorInsufficientMemory;
  // Measured after the environment is allocated, because the program's block takes the whole of
  // the largest free one.
  const std::uint16_t largest = arena_.largest_free();
  if (largest < kPspParagraphs + program.image_paragraphs) {
    arena_.free(environment);
    return kErrorInsufficientMemory;
  }
  const ArenaResult block = arena_.allocate(memory_owner(), largest);
  if (block.error != 0) {
    arena_.free(environment);
    return block.error;
  }
  psp = block.segment;
  // The owner is the block's own segment, known only now. Giving it the environment too lets
  // terminate free both through free_owned_by.
  arena_.set_owner(psp, psp);
  arena_.set_owner(environment, psp);
  // A process without a parent names itself as parent in its PSP, while its Process record keeps
  // 0, which terminate and keep test.
  build_psp(psp, largest, parent == 0 ? psp : parent, environment, tail, fcb1, fcb2);
  if (parent == 0) {
    open_standard_handles(psp);
  } else {
    inherit_handles(psp, parent);
  }
  set_current_psp(psp);
  set_dta(FarPtr{psp, kPspCommandTail});

  const ProcessStart start{psp, largest, tail};
  // A copy, since program may refer to a local of exec that is gone while the fiber still exists.
  const auto entry = program.entry;
  const FiberId fiber = m_.spawn(program.name, [this, entry, start]() -> FiberId {
    try {
      m_.sti();  // a program starts with interrupts enabled
      entry(m_, start);
      Regs r;  // returning from the program ends it as 4Ch with code 0 would
      r.ax = 0x4C00;
      m_.int_(pc::interrupt::kDos, r);
      m_.stop("function 4Ch returned to the program it should have ended");
    } catch (const ProcessTerminated& ended) {
      return ended.resume;
    }
  });
  // The current fiber is still the starter's here, so it is recorded as the one to resume when the
  // process ends.
  processes_[psp] = Process{fiber, m_.current_fiber(), parent, false};
  return 0;
}

// Returns the new block's segment, or 0 when memory is short.
std::uint16_t Dos::build_environment(std::uint16_t source, const std::string& path) {
  std::string strings;
  if (source != 0) {
    const auto& mem = m_.memory();
    for (std::uint16_t off = 0; off + 1 < kMaxEnvironmentBytes; ++off) {
      // The list ends at a zero that comes first or follows another zero. For A=1, 0, B=2, 0, 0
      // the copy takes 8 bytes, and the final zero is added below. Without such an end the copy
      // stops at 32767 bytes.
      if (mem.read8(source, off) == 0 && (off == 0 || mem.read8(source, static_cast<std::uint16_t>(off - 1)) == 0)) break;
      strings += static_cast<char>(mem.read8(source, off));
    }
  } else {
    // The zeros are added as characters, because a string built from a literal would stop at the
    // first one.
    strings = std::string("COMSPEC=C:\\COMMAND.COM") + '\0' + "PATH=C:\\" + '\0' + "PROMPT=$P$G" + '\0';
  }
  std::string block = strings + '\0';  // the empty string that ends the list
  // A 16-bit count of 1, low byte first, followed by the program's own path, which is where DOS
  // programs look for it.
  block += '\x01';
  block += '\0';
  block += path + '\0';
  const ArenaResult got = arena_.allocate(memory_owner(), static_cast<std::uint16_t>(paragraphs_for(block.size())));
  if (got.error != 0) return 0;
  m_.memory().write_block(got.segment, 0, {reinterpret_cast<const std::uint8_t*>(block.data()), block.size()});
  return got.segment;
}

void Dos::build_psp(std::uint16_t psp, std::uint16_t paragraphs, std::uint16_t parent, std::uint16_t environment,
                    const std::string& tail, FarPtr fcb1, FarPtr fcb2) {
  auto& mem = m_.memory();
  mem.fill(psp, 0, 256, 0);
  // INT 20h at offset 0, where the RET of a .COM program lands.
  mem.write8(psp, kPspTerminateInt, 0xCD);
  mem.write8(psp, kPspTerminateInt + 1, pc::interrupt::kTerminate);
  mem.write16(psp, kPspMemoryTop, static_cast<std::uint16_t>(psp + paragraphs));
  // Opcode of a far call; its target follows.
  mem.write8(psp, kPspCpmCall, 0x9A);
  mem.write_far(psp, kPspCpmCall + 1, kCpmEntry);
  mem.write_far(psp, kPspTerminateVector, kExecReturnEntry);
  // Saved so that restore_process_vectors can undo what the program does to these vectors.
  mem.write_far(psp, kPspBreakVector, m_.vector(pc::interrupt::kBreak));
  mem.write_far(psp, kPspCriticalVector, m_.vector(pc::interrupt::kCriticalError));
  m_.set_vector(pc::interrupt::kTerminateAddress, kExecReturnEntry);
  mem.write16(psp, kPspParent, parent);
  // Every slot starts closed; open_standard_handles or inherit_handles fills them afterwards.
  mem.fill(psp, kPspHandles, kPspHandleSlots, kClosedHandle);
  mem.write16(psp, kPspEnvironment, environment);
  mem.write16(psp, kPspHandleCount, kPspHandleSlots);
  mem.write_far(psp, kPspHandleTable, FarPtr{psp, kPspHandles});
  mem.write32(psp, kPspPrevious, 0xFFFFFFFF);
  // INT 21h and a far return, so a program can reach DOS by a far call to this spot.
  mem.write8(psp, kPspDosCall, 0xCD);
  mem.write8(psp, kPspDosCall + 1, 0x21);
  mem.write8(psp, kPspDosCall + 2, 0xCB);
  for (const auto& [at, from] : {std::pair{kPspFcb1, fcb1}, std::pair{kPspFcb2, fcb2}}) {
    // Byte 0 is the drive, left at 0, and the 11 blanks are an empty name and extension. A given
    // FCB then replaces all 16 bytes.
    mem.fill(psp, static_cast<std::uint16_t>(at + 1), 11, ' ');
    if (!from.is_null()) {
      for (std::uint16_t i = 0; i < 16; ++i)
        mem.write8(psp, static_cast<std::uint16_t>(at + i), mem.read8(from.segment, static_cast<std::uint16_t>(from.offset + i)));
    }
  }
  // The count leaves out the carriage return. A tail of at most 126 bytes keeps that return inside
  // the PSP.
  mem.write8(psp, kPspCommandTail, static_cast<std::uint8_t>(tail.size()));
  mem.write_block(psp, kPspCommandTail + 1, {reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size()});
  mem.write8(psp, static_cast<std::uint16_t>(kPspCommandTail + 1 + tail.size()), '\r');
}

void Dos::inherit_handles(std::uint16_t child, std::uint16_t parent) {
  const std::uint16_t count = std::min<std::uint16_t>(handle_count(parent), kPspHandleSlots);
  for (std::uint16_t h = 0; h < count; ++h) {
    const std::uint8_t entry = handle_entry(parent, h);
    // A skipped entry leaves the child's slot closed, so the other handles keep the parent's
    // numbers.
    if (entry == kClosedHandle || entry >= files_.size()) continue;
    OpenFile& f = files_[entry];
    if (f.refs == 0 || (f.mode & kNoInheritBit) != 0) continue;
    // One reference for each slot, matching terminate, which releases slot by slot; parent and
    // child share the same OpenFile.
    ++f.refs;
    set_handle_entry(child, h, entry);
  }
}

// ---------------------------------------------------------------- process end

Dos::Process& Dos::process_ending_here(const char* how) {
  const std::uint16_t psp = current_psp();
  const auto it = processes_.find(psp);
  if (it == processes_.end()) {
    m_.stop(std::string(how) + " with no process of DOS's current (PSP " + hex(psp, 4) + ")");
  }
  Process& p = it->second;
  // The current PSP and the running fiber can disagree. Ending the process then would unwind one
  // context while releasing another's memory.
  if (p.fiber != m_.current_fiber()) {
    m_.stop(std::string(how) + " for the process at " + hex(psp, 4) + " from outside that process's context");
  }
  if (p.resident) {
    m_.stop(std::string(how) + " for the resident process at " + hex(psp, 4) + ", for which no parent waits");
  }
  return p;
}

// Reads the values back from the PSP, so it must run while that block is still allocated.
void Dos::restore_process_vectors(std::uint16_t psp) {
  const auto& mem = m_.memory();
  m_.set_vector(pc::interrupt::kTerminateAddress, mem.read_far(psp, kPspTerminateVector));
  m_.set_vector(pc::interrupt::kBreak, mem.read_far(psp, kPspBreakVector));
  m_.set_vector(pc::interrupt::kCriticalError, mem.read_far(psp, kPspCriticalVector));
}

void Dos::terminate(std::uint8_t code, std::uint8_t how) {
  const std::uint16_t psp = current_psp();
  // A copy, because the record is erased below while the parent's PSP and fiber are still needed.
  const Process p = process_ending_here("process end");
  const std::uint16_t count = std::min<std::uint16_t>(handle_count(psp), kPspHandleSlots);
  for (std::uint16_t h = 0; h < count; ++h) {
    const std::uint8_t entry = handle_entry(psp, h);
    if (entry == kClosedHandle) continue;
    set_handle_entry(psp, h, kClosedHandle);
    release_open_file(entry, nullptr);
  }
  restore_process_vectors(psp);
  arena_.free_owned_by(psp);
  processes_.erase(psp);
  set_current_psp(p.parent_psp);
  if (p.parent_psp != 0) set_dta(FarPtr{p.parent_psp, kPspCommandTail});
  set_return_code(code, how);
  // Does not return to the caller: the fiber body in start_process catches it and hands control to
  // the parent's fiber.
  throw ProcessTerminated{p.parent_fiber};
}

void Dos::keep(Regs& r, std::uint16_t paragraphs, std::uint8_t code) {
  const std::uint16_t psp = current_psp();
  // A reference this time, since the resident flag must reach the stored record. Handles, memory
  // and record all outlive this call.
  Process& p = process_ending_here("keep process");
  // As DOS does, a block that cannot take the size asked for stays as it is.
  (void)arena_.resize(psp, std::max(paragraphs, kMinimumResidentParagraphs));
  restore_process_vectors(psp);
  // From here on process_ending_here refuses to end this process again.
  p.resident = true;
  set_current_psp(p.parent_psp);
  if (p.parent_psp != 0) set_dta(FarPtr{p.parent_psp, kPspCommandTail});
  set_return_code(code, kEndedResident);
  // Waiting instead of throwing leaves this fiber's stack intact.
  wait_for_child(p.parent_fiber);
  // Something switched back to the kept process's context: its 31h call returns.
  succeed(r);
}

// ---------------------------------------------------------------- memory

void Dos::allocate_memory(Regs& r) {
  const ArenaResult got = arena_.allocate(memory_owner(), r.bx);
  if (got.error != 0) {
    fail(r, got.error);
    // Tells the program how much it could have had, so asking for 0xFFFF paragraphs is a way to
    // learn the largest free block.
    r.bx = got.largest;
    return;
  }
  r.ax = got.segment;
  succeed(r);
}

void Dos::free_memory(Regs& r) {
  const std::uint16_t error = arena_.free(r.es);
  if (error != 0) return fail(r, error);
  succeed(r);
}

void Dos::resize_memory(Regs& r) {
  const ArenaResult got = arena_.resize(r.es, r.bx);
  if (got.error != 0) {
    fail(r, got.error);
    // As in allocate_memory, BX carries the size that would have been possible.
    r.bx = got.largest;
    return;
  }
  succeed(r);
}

}  // namespace quillbox::platform::dos
