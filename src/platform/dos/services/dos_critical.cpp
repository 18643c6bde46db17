// Disk access through the BIOS disk service, per-drive faults, and critical errors: how DOS
// calls INT 24h and what it does with the answer, and DOS's own INT 24h handler.
#include <limits>

#include "pc/interrupts.h"
#include "platform/dos/services/dos.h"
#include "platform/dos/services/errors.h"

namespace quillbox::platform::dos {

namespace {

constexpr std::uint8_t kDiskInterrupt = pc::interrupt::kDisk;
constexpr std::uint8_t kCriticalErrorInterrupt = pc::interrupt::kCriticalError;
// INT 24h AH: bit 0 write, bits 1-2 the area, bits 3-5 what the handler may answer, bit 7 a
// character device.
constexpr std::uint8_t kCriticalWrite = 0x01;
constexpr std::uint8_t kFailAllowed = 0x08, kRetryAllowed = 0x10, kIgnoreAllowed = 0x20;
constexpr std::uint8_t kCharacterDeviceError = 0x80;
constexpr std::uint8_t kAllAnswersAllowed = kFailAllowed | kRetryAllowed | kIgnoreAllowed;

const char* critical_error_text(std::uint8_t error) {
  static const char* const texts[] = {"Write protect",   "Unknown unit", "Not ready",   "Unknown command",
                                      "Data",            "Bad request",  "Seek",        "Unknown media",
                                      "Sector not found", "Printer out of paper", "Write fault", "Read fault",
                                      "General failure"};
  return error < std::size(texts) ? texts[error] : "General failure";
}

// The BIOS drive number of a drive letter: A: and B: are diskette drives, the rest hard disks.
std::uint8_t bios_drive(char drive) {
  return drive < 'C' ? static_cast<std::uint8_t>(drive - 'A') : static_cast<std::uint8_t>(0x80 + drive - 'C');
}

}  // namespace

std::uint8_t critical_error_for_disk_status(std::uint8_t status) {
  switch (status) {
    case kDiskWriteProtected: return kCriticalWriteProtect;
    case kDiskNotReady:
    case kDiskTimeout: return kCriticalNotReady;
    case kDiskSectorNotFound: return kCriticalSectorNotFound;
    default: return kCriticalGeneralFailure;
  }
}

// Sets the critical-error flag and lowers InDOS while DOS's INT 24h call runs, as DOS 3.x does.
class Dos::CriticalErrorScope {
 public:
  explicit CriticalErrorScope(Dos& dos) : dos_(dos) {
    auto& mem = dos_.m_.memory();
    mem.write8(kDosSegment, kCriticalErrorFlagOffset, 1);
    dos_.set_indos(static_cast<std::uint8_t>(dos_.indos() - 1));
  }
  ~CriticalErrorScope() {
    dos_.m_.memory().write8(kDosSegment, kCriticalErrorFlagOffset, 0);
    dos_.set_indos(static_cast<std::uint8_t>(dos_.indos() + 1));
  }
  CriticalErrorScope(const CriticalErrorScope&) = delete;
  CriticalErrorScope& operator=(const CriticalErrorScope&) = delete;

 private:
  Dos& dos_;
};

void Dos::set_fault(char drive, FaultKind kind, std::uint32_t bytes) {
  if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
  if (drive < 'A' || drive > 'Z') return;
  faults_[static_cast<std::size_t>(drive - 'A')] = DriveFault{kind, bytes};
  ++file_changes_;  // a block read ahead must not answer past a drive that now fails
}

std::uint8_t Dos::fault_status(char drive, bool write) const {
  const DriveFault& f = faults_[static_cast<std::size_t>(drive - 'A')];
  if (f.kind == FaultKind::NotReady) return kDiskNotReady;
  if (f.kind == FaultKind::WriteProtect && write) return kDiskWriteProtected;
  return kDiskOk;
}

bool Dos::room_limited(char drive) const {
  return faults_[static_cast<std::size_t>(drive - 'A')].kind == FaultKind::FullAfter;
}

std::uint32_t Dos::room_on(char drive) const {
  return room_limited(drive) ? faults_[static_cast<std::size_t>(drive - 'A')].room : std::numeric_limits<std::uint32_t>::max();
}

void Dos::use_room(char drive, std::uint32_t bytes) {
  DriveFault& f = faults_[static_cast<std::size_t>(drive - 'A')];
  if (f.kind == FaultKind::FullAfter) f.room -= std::min(f.room, bytes);
}

Dos::DiskOutcome Dos::disk_access(char drive, bool write, DiskArea area, const std::function<void()>& host_operation) {
  for (;;) {
    bool ran = false;
    m_.disk_channel().post([this, drive, write, &host_operation, &ran]() -> std::uint8_t {
      if (const std::uint8_t status = fault_status(drive, write); status != kDiskOk) return status;
      if (drives_.mapped(drive)) drives_.host(drive).take_fault();  // only this call's faults count
      host_operation();
      ran = true;
      // A drive reached over the network may have failed on the way, not in the file.
      return drives_.mapped(drive) ? drives_.host(drive).take_fault() : kDiskOk;
    });
    Regs r;
    r.set_ah(write ? kDiskWriteFunction : kDiskReadFunction);
    r.set_al(1);
    r.cx = 0x0001;
    r.set_dl(bios_drive(drive));
    r.es = kDosSegment;
    r.bx = 0;
    m_.int_(kDiskInterrupt, r);
    if (m_.disk_channel().has_posted()) m_.disk_channel().post(nullptr);  // nobody ran it
    std::uint8_t status = r.ah();
    if (status == kDiskOk && !ran) status = kDiskSectorNotFound;
    if (status == kDiskOk) return DiskOutcome::Done;
    switch (disk_critical_error(drive, write, area, critical_error_for_disk_status(status))) {
      case kAnswerIgnore: return DiskOutcome::Ignored;
      case kAnswerRetry: continue;
      case kAnswerFail: return DiskOutcome::Failed;
      default: terminate(0, kEndedByCriticalError);
    }
  }
}

std::uint8_t Dos::disk_critical_error(char drive, bool write, DiskArea area, std::uint8_t error) {
  const auto ah = static_cast<std::uint8_t>(kAllAnswersAllowed | (static_cast<std::uint8_t>(area) << 1) |
                                            (write ? kCriticalWrite : 0));
  return critical_error(ah, static_cast<std::uint8_t>(drive - 'A'), error, FarPtr{kDosSegment, kBlockDeviceHeaderOffset});
}

std::uint8_t Dos::device_critical_error(int device, bool write, std::uint8_t error) {
  const auto ah = static_cast<std::uint8_t>(kCharacterDeviceError | kAllAnswersAllowed | (write ? kCriticalWrite : 0));
  return critical_error(ah, 0, error, devices_[static_cast<std::size_t>(device)].header);
}

// Calls INT 24h and returns the answer, turned into one the call allows.
std::uint8_t Dos::critical_error(std::uint8_t ah_bits, std::uint8_t al, std::uint8_t error, FarPtr device_header) {
  Regs r;
  r.set_ah(ah_bits);
  r.set_al(al);
  r.di = error;
  r.bp = device_header.segment;
  r.si = device_header.offset;
  r.ds = kDosSegment;
  {
    CriticalErrorScope scope(*this);
    m_.int_(kCriticalErrorInterrupt, r);
  }
  std::uint8_t answer = r.al();
  if (answer > kAnswerFail) answer = kAnswerFail;
  if (answer == kAnswerIgnore && (ah_bits & kIgnoreAllowed) == 0) answer = kAnswerFail;
  if (answer == kAnswerRetry && (ah_bits & kRetryAllowed) == 0) answer = kAnswerFail;
  if (answer == kAnswerFail && (ah_bits & kFailAllowed) == 0) answer = kAnswerAbort;
  return answer;
}

// DOS's own handler: names the error and asks the user, through the BIOS, until it gets A, R or F.
void Dos::default_critical_handler(Regs& r) {
  const bool device = (r.ah() & kCharacterDeviceError) != 0;
  std::string where;
  if (device) {
    std::string name(8, ' ');
    m_.memory().read_block(r.bp, static_cast<std::uint16_t>(r.si + 0x0A), {reinterpret_cast<std::uint8_t*>(name.data()), 8});
    where = "device " + name.substr(0, name.find_last_not_of(' ') + 1);
  } else {
    where = std::string("drive ") + static_cast<char>('A' + r.al());
  }
  const std::string text = std::string("\r\n") + critical_error_text(static_cast<std::uint8_t>(r.di & 0xFF)) +
                           ((r.ah() & kCriticalWrite) != 0 ? " writing " : " reading ") + where + "\r\n";
  print_text(text);
  for (;;) {
    print_text("Abort, Retry, Fail?");
    Regs key;
    key.set_ah(0x00);
    m_.int_(pc::interrupt::kKeyboardService, key);
    const char c = static_cast<char>(key.al() & 0xDF);  // upper case
    const std::uint8_t answer = c == 'A' ? kAnswerAbort : c == 'R' ? kAnswerRetry : c == 'F' ? kAnswerFail : 0xFF;
    if (answer != 0xFF) {
      teletype(static_cast<std::uint8_t>(key.al()));
      print_text("\r\n");
      r.set_al(answer);
      return;
    }
    print_text("\r\n");
  }
}

}  // namespace quillbox::platform::dos
