/*
 * Serves the DOS interrupts of the emulated machine. An INT 21h goes through dos_call(), which
 * checks for re-entry, raises InDOS for the length of the call and lets dispatch() pick the
 * handler by AH. InDOS, the current process, the transfer address and the last error sit in the
 * DOS segment of the machine's memory, where programs can look at them, while calls_ tracks the
 * functions in progress for each fiber. install() has to run first, as it clears that segment,
 * starts the memory chain and sets the vectors.
 */
#include "platform/dos/services/dos.h"

#include <algorithm>
#include <chrono>

#include "pc/interrupts.h"
#include "pc/ports.h"
#include "platform/dos/services/errors.h"

namespace quillbox::platform::dos {

namespace {

constexpr std::uint8_t kDosInterrupt = pc::interrupt::kDos;
constexpr std::uint16_t kDosOwner = 0x0008;           // owner of blocks DOS itself allocates

// Class, suggested action and locus of an error as function 59h reports them.
struct ErrorDetails {
  std::uint8_t error_class, action, locus;
};

// Errors not listed, such as an invalid function number, are reported as the application's own
// mistake with an unknown locus.
constexpr ErrorDetails error_details(std::uint16_t error) {
  switch (error) {
    case kErrorFileNotFound:
    case kErrorPathNotFound:
    case kErrorNoMoreFiles: return {kClassNotFound, kActionAskUserAgain, kLocusBlockDevice};
    case kErrorAccessDenied: return {kClassAuthorization, kActionAskUserAgain, kLocusBlockDevice};
    case kErrorLockViolation: return {kClassLocked, kActionRetryAfterDelay, kLocusBlockDevice};
    case kErrorInsufficientMemory:
    case kErrorTooManyOpenFiles: return {kClassOutOfResource, kActionAbortAfterCleanUp, kLocusMemory};
    case kErrorInvalidBlock:
    case kErrorArenaTrashed: return {kClassInternal, kActionAbortAtOnce, kLocusMemory};
    case kErrorFailOnInt24: return {kClassUnknown, kActionAbortAfterCleanUp, kLocusBlockDevice};
    default: return {kClassApplication, kActionAbortAfterCleanUp, kLocusUnknown};
  }
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
long days_from_civil(int y, int m, int d) {
  // Years are counted from March, so the leap day falls at the end and January and February belong
  // to the year before. 1970-01-01 becomes year 1969, day 306 of it, and the result is 0.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

void civil_from_days(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March as 0. Day 0 gives doy 306 and mp 10, which is January, and the last
  // line adds the year that counting from March took off.
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe) + static_cast<int>(era) * 400 + (m <= 2);
}

struct ClockNow {
  long days;
  long centiseconds;  // since midnight
};

ClockNow clock_now(const Machine& m) {
  const ClockStart& s = m.clock_start();
  // The clock follows the machine's own time, counted in timer input cycles, from the configured
  // start; the host's clock is not asked.
  const auto elapsed = static_cast<long long>(static_cast<double>(m.now()) * 100.0 / pc::port::kTimerInputHz);
  const long long start = (static_cast<long long>(s.hour) * 3600 + s.minute * 60 + s.second) * 100;
  const long long total = start + elapsed;
  // Whole days carry into the date: two seconds after a start at 23:59:59 the total is 8640100,
  // which is the next day and 100 hundredths.
  return ClockNow{days_from_civil(s.year, s.month, s.day) + static_cast<long>(total / 8640000),
                  static_cast<long>(total % 8640000)};
}

}  // namespace

// Raises InDOS for the length of one INT 21h call.
class Dos::InDosScope {
 public:
  InDosScope(Dos& dos, std::uint8_t function) : dos_(dos) { dos_.enter_dos(function); }
  // Runs also when the call is left by unwinding, so InDOS does not stay raised after a process
  // has ended inside it.
  ~InDosScope() { dos_.leave_dos(); }
  InDosScope(const InDosScope&) = delete;
  InDosScope& operator=(const InDosScope&) = delete;

 private:
  Dos& dos_;
};

// Leaves the INT 21h call in progress for a while (a child runs, INT 23h is called) and comes back
// into it, also when a process ends meanwhile and its context unwinds.
class Dos::OutOfDosScope {
 public:
  explicit OutOfDosScope(Dos& dos) : dos_(dos) {
    auto& calls = dos_.calls_[dos_.m_.current_fiber()];
    // The function number is kept so that the destructor can put it back on the fiber's list.
    // InDOS goes down by one, not to 0, because other calls may be in progress as well.
    function_ = calls.empty() ? 0 : calls.back();
    if (!calls.empty()) calls.pop_back();
    dos_.set_indos(static_cast<std::uint8_t>(dos_.indos() - 1));
  }
  ~OutOfDosScope() {
    dos_.set_indos(static_cast<std::uint8_t>(dos_.indos() + 1));
    dos_.calls_[dos_.m_.current_fiber()].push_back(function_);
  }
  OutOfDosScope(const OutOfDosScope&) = delete;
  OutOfDosScope& operator=(const OutOfDosScope&) = delete;

 private:
  Dos& dos_;
  std::uint8_t function_ = 0;
};

// Out of DOS while the child runs, back in the 4Bh call when it has ended or kept itself resident.
void Dos::wait_for_child(FiberId child) {
  // Without this the child's first INT 21h would find InDOS raised by its parent's 4Bh call, and
  // check_reentry() would stop the machine.
  OutOfDosScope outside(*this);
  m_.switch_to(child);
}

// ^C read by a checking function: DOS shows it and calls INT 23h as if the call had not been
// made yet, so the handler may make any DOS call. The default handler ends the process; a
// handler that returns lets the function start again.
void Dos::call_break() {
  ++breaks_;
  print_text("^C\r\n");
  // Opened after the text is shown and before the interrupt, so the handler's own DOS calls pass
  // check_reentry().
  OutOfDosScope outside(*this);
  Regs r;
  m_.int_(pc::interrupt::kBreak, r);
}

Dos::Dos(Machine& m, const ProgramRegistry& programs)
    : m_(m),
      programs_(programs),
      arena_(m.memory(), kFirstMcbSegment, kMemoryEndSegment),
      drives_(m.settings().drives, m.settings().share_drives) {}

// ---------------------------------------------------------------- DOS's variables

std::uint8_t Dos::indos() const { return m_.memory().read8(kDosSegment, kInDosOffset); }
// The byte is the one whose address function 34h hands out, so a program polling it sees each
// change.
void Dos::set_indos(std::uint8_t v) { m_.memory().write8(kDosSegment, kInDosOffset, v); }
std::uint8_t Dos::critical_error_flag() const { return m_.memory().read8(kDosSegment, kCriticalErrorFlagOffset); }
std::uint16_t Dos::current_psp() const { return m_.memory().read16(kDosSegment, kCurrentPspOffset); }
void Dos::set_current_psp(std::uint16_t psp) { m_.memory().write16(kDosSegment, kCurrentPspOffset, psp); }
std::uint16_t Dos::return_code() const { return m_.memory().read16(kDosSegment, kReturnCodeOffset); }
// Laid out as function 4Dh returns it in AX: code 2 with a `how` of 1 is stored as 0102h.
void Dos::set_return_code(std::uint8_t code, std::uint8_t how) {
  m_.memory().write16(kDosSegment, kReturnCodeOffset, static_cast<std::uint16_t>((how << 8) | code));
}
FarPtr Dos::dta() const { return m_.memory().read_far(kDosSegment, kDtaOffset); }
void Dos::set_dta(FarPtr p) { m_.memory().write_far(kDosSegment, kDtaOffset, p); }
char Dos::current_drive() const { return static_cast<char>('A' + m_.memory().read8(kDosSegment, kCurrentDriveOffset)); }
void Dos::set_current_drive(char d) {
  m_.memory().write8(kDosSegment, kCurrentDriveOffset, static_cast<std::uint8_t>(d - 'A'));
}
// With no current process the owner must still not be 0, since the arena takes 0 to mean a free
// block.
std::uint16_t Dos::memory_owner() const {
  const std::uint16_t psp = current_psp();
  return psp == 0 ? kDosOwner : psp;
}

// ---------------------------------------------------------------- installation

void Dos::install() {
  auto& mem = m_.memory();
  // Clears the whole area from the DOS segment up to the first control block, so it has to come
  // before anything else is stored there.
  mem.fill(kDosSegment, 0, (kFirstMcbSegment - kDosSegment) * 16u, 0);
  // The block devices' header for INT 24h: a block device (attribute bit 15 clear), one unit per
  // drive letter in the first byte of its name field.
  mem.write8(kDosSegment, kBlockDeviceHeaderOffset + kDeviceNameField, 1);
  // Programs find the memory chain through this word: function 52h returns the list's address, and
  // the first control block's segment stands just in front of it.
  mem.write16(kDosSegment, kListOfListsOffset - 2, kFirstMcbSegment);
  set_current_drive(drives_.mapped('C') ? 'C' : 'A');
  arena_.initialise();
  install_vectors();
  install_builtin_devices();
}

// Each handler gets a fixed entry address first, and then the vector is pointed at it. A program
// that replaces a vector can therefore save the old address and pass calls on to it.
void Dos::install_vectors() {
  m_.install_code(kTerminateEntry, "DOS terminate (INT 20h)", [this](Machine&, Regs&) {
    terminate(0, kEndedNormally);
  });
  m_.install_code(kDosEntry, "DOS (INT 21h)", [this](Machine&, Regs& r) { dos_call(r); });
  // This vector holds an address to return to and is not meant to be called, so arriving here as
  // an interrupt stops the machine with a message.
  m_.install_code(kExecReturnEntry, "DOS terminate address (INT 22h)", [](Machine& m, Regs&) {
    m.stop("INT 22h (a process's terminate address) was entered as an interrupt");
  });
  // Ctrl-C ends the process, except the first one: with no parent to return to, ending it would
  // leave the machine with nothing to run, so the interrupted function starts again.
  m_.install_code(kBreakEntry, "DOS Ctrl-C (INT 23h)", [this](Machine&, Regs&) {
    const auto it = processes_.find(current_psp());
    if (it != processes_.end() && it->second.parent_psp == 0) return;
    terminate(0, kEndedByBreak);
  });
  m_.install_code(kCriticalErrorEntry, "DOS critical error (INT 24h)", [this](Machine&, Regs& r) {
    default_critical_handler(r);
  });
  // Absolute sector access: the drives are host directories, so there are no sectors to give.
  const auto no_sectors = [](Machine& m, Regs& r) {
    r.ax = 0x8002;  // attachment failed to respond, drive not ready
    r.set_cf(true);
    // By DOS convention these two interrupts return with the flags still on the stack, and the
    // caller removes them.
    m.leave_flags_on_stack();
  };
  m_.install_code(kAbsoluteReadEntry, "DOS absolute read (INT 25h)", no_sectors);
  m_.install_code(kAbsoluteWriteEntry, "DOS absolute write (INT 26h)", no_sectors);
  m_.install_code(kKeepEntry, "DOS keep (INT 27h)", [this](Machine&, Regs& r) {
    // INT 27h gives the resident size in bytes, function 31h in paragraphs; after the conversion
    // both share keep().
    keep(r, static_cast<std::uint16_t>(paragraphs_for(r.dx)), 0);
  });
  m_.install_code(kIdleEntry, "DOS idle (INT 28h)", [](Machine&, Regs&) {});
  // Leaves the registers untouched, so an installation check that came with AL = 0 gets 0 back,
  // meaning not installed.
  m_.install_code(kMultiplexEntry, "DOS multiplex (INT 2Fh)", [](Machine&, Regs&) {});
  namespace interrupt = pc::interrupt;
  m_.set_vector(interrupt::kTerminate, kTerminateEntry);
  m_.set_vector(interrupt::kDos, kDosEntry);
  m_.set_vector(interrupt::kTerminateAddress, kExecReturnEntry);
  m_.set_vector(interrupt::kBreak, kBreakEntry);
  m_.set_vector(interrupt::kCriticalError, kCriticalErrorEntry);
  m_.set_vector(interrupt::kAbsoluteRead, kAbsoluteReadEntry);
  m_.set_vector(interrupt::kAbsoluteWrite, kAbsoluteWriteEntry);
  m_.set_vector(interrupt::kKeep, kKeepEntry);
  m_.set_vector(interrupt::kIdle, kIdleEntry);
  m_.set_vector(interrupt::kMultiplex, kMultiplexEntry);
}

// ---------------------------------------------------------------- INT 21h

void Dos::enter_dos(std::uint8_t function) {
  set_indos(static_cast<std::uint8_t>(indos() + 1));
  // InDOS is one count for the whole machine, but the list is kept per fiber, so leave_dos()
  // removes the function its own fiber entered with.
  calls_[m_.current_fiber()].push_back(function);
}

void Dos::leave_dos() {
  set_indos(static_cast<std::uint8_t>(indos() - 1));
  auto& calls = calls_[m_.current_fiber()];
  if (!calls.empty()) calls.pop_back();
}

std::string Dos::calls_in_progress() const {
  std::string out;
  for (const auto& [fiber, calls] : calls_) {
    for (std::uint8_t f : calls) out += (out.empty() ? "" : ", ") + hex(f, 2) + "h";
  }
  return out.empty() ? "none" : out;
}

void Dos::check_reentry(std::uint8_t function) {
  const auto what = [function] { return "INT 21h function " + hex(function, 2) + "h"; };  // for a stop only
  // While a critical-error handler runs, the failed call is still in progress and InDOS is raised.
  // The functions let through here therefore return before the InDOS test below, which would stop
  // them.
  if (critical_error_flag() != 0) {
    if ((function >= 0x01 && function <= 0x0C) || function == 0x30 || function == 0x59) return;
    m_.stop("DOS re-entered: " + what() + " called from a critical-error handler (only 01h-0Ch, 30h and 59h "
            "are safe there); calls in progress: " + calls_in_progress());
  }
  const std::uint8_t busy = indos();
  if (busy == 0) return;
  // While DOS waits at its idle level, calls above 0Ch may come in, but only if nothing else has
  // entered since. With idle_level_ at 1, function 40h passes at InDOS 1, while 02h at that level,
  // or 40h at InDOS 2, stops the machine. A negative level means no such wait.
  if (function > 0x0C && idle_level_ >= 0 && busy == idle_level_) return;
  m_.stop("DOS re-entered: " + what() + " called while DOS is busy (InDOS " + std::to_string(busy) +
          ", calls in progress: " + calls_in_progress() + ")");
}

void Dos::dos_call(Regs& r) {
  // Has to come before the scope below, which would otherwise make the call see its own InDOS
  // count and take itself for a re-entry.
  check_reentry(r.ah());
  InDosScope busy(*this, r.ah());
  m_.sti();  // DOS serves its calls with interrupts enabled
  dispatch(r);
}

void Dos::fail(Regs& r, std::uint16_t error) {
  r.ax = error;
  r.set_cf(true);
  const ErrorDetails details = error_details(error);
  auto& mem = m_.memory();
  // Kept for function 59h: the error as a word, then class, action and locus as one byte each.
  // extended_error() reads the same layout back.
  mem.write16(kDosSegment, kExtendedErrorOffset, error);
  mem.write8(kDosSegment, kExtendedErrorOffset + 2, details.error_class);
  mem.write8(kDosSegment, kExtendedErrorOffset + 3, details.action);
  mem.write8(kDosSegment, kExtendedErrorOffset + 4, details.locus);
}

void Dos::extended_error(Regs& r) {
  const auto& mem = m_.memory();
  r.ax = mem.read16(kDosSegment, kExtendedErrorOffset);
  r.set_bh(mem.read8(kDosSegment, kExtendedErrorOffset + 2));
  r.set_bl(mem.read8(kDosSegment, kExtendedErrorOffset + 3));
  r.set_ch(mem.read8(kDosSegment, kExtendedErrorOffset + 4));
}

void Dos::date(Regs& r) {
  const ClockNow now = clock_now(m_);
  int y = 0, mo = 0, d = 0;
  civil_from_days(now.days, y, mo, d);
  r.cx = static_cast<std::uint16_t>(y);
  r.set_dh(static_cast<std::uint8_t>(mo));
  r.set_dl(static_cast<std::uint8_t>(d));
  // 0 is Sunday, so day 0 gives 11 % 7 = 4. Adding 11 also keeps the result in range before 1970,
  // where the remainder is negative: day -1 gives 10 % 7 = 3, a Wednesday.
  r.set_al(static_cast<std::uint8_t>(((now.days % 7) + 11) % 7));  // 1970-01-01 was a Thursday
}

void Dos::time(Regs& r) {
  const long c = clock_now(m_).centiseconds;
  // For 13:45:30.25 the count is 4953025, which splits into 13, 45, 30 and 25.
  r.set_ch(static_cast<std::uint8_t>(c / 360000));
  r.set_cl(static_cast<std::uint8_t>(c / 6000 % 60));
  r.set_dh(static_cast<std::uint8_t>(c / 100 % 60));
  r.set_dl(static_cast<std::uint8_t>(c % 100));
}

// CLOCK$ reads as DOS's clock record: days since 1980-01-01 (a word), minutes, hours,
// hundredths, seconds; a read of fewer bytes gets the record's start.
std::size_t Dos::clock_read(std::span<std::uint8_t> out) const {
  const ClockNow now = clock_now(m_);
  const auto days = static_cast<std::uint16_t>(now.days - days_from_civil(1980, 1, 1));
  const long c = now.centiseconds;
  const std::uint8_t record[] = {static_cast<std::uint8_t>(days & 0xFF), static_cast<std::uint8_t>(days >> 8),
                                 static_cast<std::uint8_t>(c / 6000 % 60), static_cast<std::uint8_t>(c / 360000),
                                 static_cast<std::uint8_t>(c % 100), static_cast<std::uint8_t>(c / 100 % 60)};
  // At most the six bytes of the record are copied. A read of two bytes gets just the day count,
  // low byte first, and an empty buffer gets 0 bytes.
  const std::size_t n = std::min(out.size(), sizeof record);
  std::copy_n(record, n, out.begin());
  return n;
}

void Dos::version(Regs& r) {
  r.set_al(m_.settings().dos_major);
  r.set_ah(m_.settings().dos_minor);
  r.bx = 0;
  r.cx = 0;
}

// 33h: the Ctrl-C check flag and the boot drive.
void Dos::misc_control(Regs& r) {
  auto& mem = m_.memory();
  switch (r.al()) {
    case 0x00: r.set_dl(mem.read8(kDosSegment, kBreakFlagOffset)); break;
    // Any nonzero DL is stored as 1, so subfunction 00h reads back 0 or 1.
    case 0x01: mem.write8(kDosSegment, kBreakFlagOffset, r.dl() != 0 ? 1 : 0); break;
    case 0x05: r.set_dl(3); break;  // booted from C:
    default: r.set_al(0xFF); break;
  }
}

void Dos::dispatch(Regs& r) {
  auto& mem = m_.memory();
  const std::uint8_t function = r.ah();
  // 01h to 0Ch are the console calls and share one handler; 00h lies below them but ends the
  // process, so it goes to the switch.
  if (function <= 0x0C && function != 0x00) {
    console_function(r);
    return;
  }
  switch (function) {
    case 0x00: terminate(0, kEndedNormally);
    case 0x0D: succeed(r); break;  // disk reset: nothing is buffered
    case 0x0E:
      // An unmapped drive is passed over without an error and the current one stays. A caller
      // finds out by asking with 19h, as AL is 26 either way.
      if (drives_.mapped(static_cast<char>('A' + r.dl()))) set_current_drive(static_cast<char>('A' + r.dl()));
      r.set_al(26);
      break;
    case 0x19: r.set_al(static_cast<std::uint8_t>(current_drive() - 'A')); break;
    case 0x1A: set_dta(FarPtr{r.ds, r.dx}); break;
    case 0x25: m_.set_vector(r.al(), FarPtr{r.ds, r.dx}); break;
    case 0x2A: date(r); break;
    case 0x2C: time(r); break;
    // Only bit 0 is kept, and function 54h reads it back.
    case 0x2E: mem.write8(kDosSegment, kVerifyFlagOffset, r.al() & 1); break;
    case 0x2F: {
      const FarPtr p = dta();
      r.es = p.segment;
      r.bx = p.offset;
      break;
    }
    case 0x30: version(r); break;
    case 0x31: keep(r, r.dx, r.al()); break;
    case 0x33: misc_control(r); break;
    case 0x34:
      r.es = kDosSegment;
      r.bx = kInDosOffset;
      break;
    case 0x35: {
      const FarPtr v = m_.vector(r.al());
      r.es = v.segment;
      r.bx = v.offset;
      break;
    }
    case 0x36: disk_free(r); break;
    case 0x39: make_directory(r); break;
    case 0x3A: remove_directory(r); break;
    case 0x3B: change_directory(r); break;
    case 0x3C: create_file(r); break;
    case 0x3D: open_file(r); break;
    case 0x3E: close_handle(r); break;
    case 0x3F: read_handle(r); break;
    case 0x40: write_handle(r); break;
    case 0x41: delete_file(r); break;
    case 0x42: seek_handle(r); break;
    case 0x43: file_attributes(r); break;
    case 0x44: ioctl(r); break;
    case 0x45: duplicate_handle(r); break;
    case 0x46: force_duplicate(r); break;
    case 0x47: current_directory(r); break;
    case 0x48: allocate_memory(r); break;
    case 0x49: free_memory(r); break;
    case 0x4A: resize_memory(r); break;
    case 0x4B: exec(r); break;
    case 0x4C: terminate(r.al(), kEndedNormally);
    case 0x4D:
      r.ax = return_code();
      // The code can be fetched once: a second 4Dh without another process ending in between
      // returns 0.
      set_return_code(0, 0);
      succeed(r);
      break;
    case 0x4E: find_first(r); break;
    case 0x4F: find_next(r); break;
    // Changes which process later calls act for, including the owner that memory_owner() reports.
    case 0x50: set_current_psp(r.bx); break;
    case 0x51:
    case 0x62: r.bx = current_psp(); break;
    case 0x52:
      r.es = kDosSegment;
      r.bx = kListOfListsOffset;
      break;
    case 0x54: r.set_al(mem.read8(kDosSegment, kVerifyFlagOffset)); break;
    case 0x56: rename_file(r); break;
    case 0x57: file_stamp(r); break;
    case 0x59: extended_error(r); break;
    case 0x5B: create_new_file(r); break;
    case 0x5C: region_lock(r); break;
    default:
      // Called first because it puts the error number into AX, which the next line clears. Carry
      // stays set, and function 59h can still report the error.
      fail(r, kErrorInvalidFunction);
      r.ax = 0;  // AL = 0, as DOS answers a function it does not have
      break;
  }
}

}  // namespace quillbox::platform::dos
