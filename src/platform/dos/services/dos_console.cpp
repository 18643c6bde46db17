// The console: character functions 01h-0Ch over the BIOS keyboard and video services, with
// INT 28h while DOS waits for a key; and the character devices, with their chain of headers.
#include <algorithm>

#include "pc/bios_data_area.h"
#include "pc/interrupts.h"
#include "platform/dos/services/dos.h"
#include "platform/dos/services/errors.h"
#include "platform/dos/drives/names.h"

namespace quillbox::platform::dos {

namespace {
constexpr std::uint8_t kVideoInterrupt = pc::interrupt::kVideo;
constexpr std::uint8_t kKeyboardInterrupt = pc::interrupt::kKeyboardService;
constexpr std::uint8_t kPrinterInterrupt = pc::interrupt::kPrinter;
constexpr std::uint8_t kIdleInterrupt = pc::interrupt::kIdle;
constexpr std::uint8_t kCtrlC = 0x03, kEscape = 0x1B, kBackspace = 0x08, kTab = 0x09, kLineFeed = 0x0A, kReturn = 0x0D,
                       kBell = 0x07, kEndOfFile = 0x1A;
constexpr std::uint16_t kKeyBufferTail = pc::bios_data::kKeyBufferTail;
constexpr std::uint16_t kActivePage = pc::bios_data::kActivePage;
constexpr std::uint8_t kPrinterTimeout = 0x01, kPrinterIoError = 0x08, kPrinterOutOfPaper = 0x20;
constexpr std::uint16_t kInfoStandardInput = 0x01, kInfoStandardOutput = 0x02, kInfoNul = 0x04, kInfoClock = 0x08;
constexpr std::size_t kConsoleLineMax = 127;
constexpr std::uint8_t kScanF1 = 0x3B, kScanF3 = 0x3D;  // line editing: one / all of the template
}  // namespace

// ---------------------------------------------------------------- output

void Dos::teletype(std::uint8_t c) {
  Regs r;
  r.set_ah(0x0E);
  r.set_al(c);
  r.set_bh(m_.memory().read8(kBiosDataSegment, kActivePage));
  r.set_bl(0x07);
  m_.int_(kVideoInterrupt, r);
}

// Console output as the CON device does it: tabs to the next multiple of 8.
void Dos::console_out(std::uint8_t c) {
  if (c != kTab) return teletype(c);
  Regs r;
  r.set_ah(0x03);
  r.set_bh(m_.memory().read8(kBiosDataSegment, kActivePage));
  m_.int_(kVideoInterrupt, r);
  const int column = r.dl();
  for (int i = column; i == column || i % 8 != 0; ++i) teletype(' ');
}

void Dos::print_text(std::string_view text) {
  for (char c : text) console_out(static_cast<std::uint8_t>(c));
}

// ---------------------------------------------------------------- input

void Dos::call_idle() {
  const int saved = idle_level_;
  idle_level_ = indos();
  Regs r;
  m_.int_(kIdleInterrupt, r);
  idle_level_ = saved;
}

void Dos::look_at_keyboard(Regs& r) {
  struct KeyLook {
    Machine& m;
    explicit KeyLook(Machine& machine) : m(machine) { m.set_in_key_look(true); }
    ~KeyLook() { m.set_in_key_look(false); }
  } look{m_};
  m_.int_(kKeyboardInterrupt, r);
}

// Waits for a key the way DOS does: INT 28h, then a look at the BIOS keyboard service, and an
// idle halt while nothing comes. Returns the BIOS key word.
std::uint16_t Dos::wait_for_key(bool check_break) {
  for (;;) {
    call_idle();
    const std::uint16_t tail = m_.memory().read16(kBiosDataSegment, kKeyBufferTail);
    const std::uint64_t ticks = m_.ticks();
    const auto nothing_came = [&] {
      return tail == m_.memory().read16(kBiosDataSegment, kKeyBufferTail) && ticks == m_.ticks();
    };
    Regs look;
    look.set_ah(0x01);
    look_at_keyboard(look);
    if (!look.zf()) {
      Regs take;
      take.set_ah(0x00);
      m_.int_(kKeyboardInterrupt, take);
      if (check_break && take.al() == kCtrlC) {
        call_break();
        continue;
      }
      return take.ax;
    }
    // A keyboard service that halted itself has let something happen; look again at once.
    if (!nothing_came()) continue;
    // An interrupt let in by that halt may have left no trace here: a resident program's
    // keyboard handler takes its hot key back out of the buffer and waits for INT 28h. It gets
    // INT 28h again before DOS halts, and so pops up now instead of a tick later.
    call_idle();
    if (nothing_came()) m_.halt_for_key();
  }
}

// One byte of console input; an extended key gives 0 now and its scan code at the next call.
std::uint8_t Dos::read_console_char(bool echo, bool check_break) {
  if (pending_scan_) {
    const std::uint8_t scan = *pending_scan_;
    pending_scan_.reset();
    return scan;
  }
  const std::uint16_t key = wait_for_key(check_break);
  auto c = static_cast<std::uint8_t>(key & 0xFF);
  if (c == 0xE0 && (key >> 8) != 0) c = 0;
  if (c == 0) {
    pending_scan_ = static_cast<std::uint8_t>(key >> 8);
  } else if (echo) {
    console_out(c);
  }
  return c;
}

std::uint8_t Dos::cursor_column() {
  Regs r;
  r.set_ah(0x03);
  r.set_bh(m_.memory().read8(kBiosDataSegment, kActivePage));
  m_.int_(kVideoInterrupt, r);
  return r.dl();
}

// The line editor of function 0Ah. Typed characters replace the template's one by one; F1 takes
// the template's next character, F3 all the rest of it. Esc cancels what was typed: "\" and a new
// line, starting under where the line began. A ^C that the break handler returns from starts the
// line over as well.
std::string Dos::read_console_line(std::uint8_t max, std::string_view template_line) {
  std::string line;
  std::size_t in_template = 0;
  std::uint8_t start_column = cursor_column();
  // A run of refused keys (a paste longer than the line) rings the bell once, not for each key:
  // every bell holds the line a few ticks.
  bool refusing = false;
  const auto add = [&](std::uint8_t c) {
    if (line.size() + 1 >= max) {  // the CR needs the last place
      if (!refusing) teletype(kBell);
      refusing = true;
      return false;
    }
    refusing = false;
    line += static_cast<char>(c);
    ++in_template;
    console_out(c);
    return true;
  };
  for (;;) {
    const std::uint64_t breaks = breaks_;
    const std::uint8_t c = read_console_char(false, true);
    if (breaks != breaks_) {
      line.clear();
      in_template = 0;
      start_column = cursor_column();
    }
    if (c == 0) {
      const std::uint8_t scan = *pending_scan_;
      pending_scan_.reset();
      if (scan == kScanF1 && in_template < template_line.size()) add(static_cast<std::uint8_t>(template_line[in_template]));
      if (scan == kScanF3) {
        while (in_template < template_line.size() && add(static_cast<std::uint8_t>(template_line[in_template]))) {
        }
      }
      continue;  // other extended keys have no place in a line
    }
    if (c == kReturn) {
      teletype(kReturn);
      return line;
    }
    if (c == kEscape) {
      print_text("\\\r\n");
      for (std::uint8_t column = 0; column < start_column; ++column) teletype(' ');
      line.clear();
      in_template = 0;
      continue;
    }
    if (c == kBackspace) {
      if (!line.empty()) {
        line.pop_back();
        if (in_template > 0) --in_template;
        print_text("\b \b");
      }
      continue;
    }
    add(c);
  }
}

void Dos::buffered_input(FarPtr buffer) {
  auto& mem = m_.memory();
  const std::uint8_t max = mem.read8(buffer.segment, buffer.offset);
  if (max == 0) return;
  // What the buffer still holds from the last call is the template, when it is a whole line.
  const std::uint8_t last = mem.read8(buffer.segment, static_cast<std::uint16_t>(buffer.offset + 1));
  std::string template_line;
  if (last < max && mem.read8(buffer.segment, static_cast<std::uint16_t>(buffer.offset + 2 + last)) == kReturn) {
    template_line.resize(last);
    mem.read_block(buffer.segment, static_cast<std::uint16_t>(buffer.offset + 2),
                   {reinterpret_cast<std::uint8_t*>(template_line.data()), template_line.size()});
  }
  const std::string line = read_console_line(max, template_line);
  mem.write8(buffer.segment, static_cast<std::uint16_t>(buffer.offset + 1), static_cast<std::uint8_t>(line.size()));
  mem.write_block(buffer.segment, static_cast<std::uint16_t>(buffer.offset + 2),
                  {reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
  mem.write8(buffer.segment, static_cast<std::uint16_t>(buffer.offset + 2 + line.size()), kReturn);
}

// 06h: DL = FFh reads a key without waiting (ZF set when there is none); otherwise DL is output.
void Dos::direct_console(Regs& r) {
  if (r.dl() != 0xFF) {
    console_out(r.dl());
    return;
  }
  if (pending_scan_) {
    r.set_al(read_console_char(false, false));
    r.set_zf(false);
    return;
  }
  Regs look;
  look.set_ah(0x01);
  m_.int_(kKeyboardInterrupt, look);
  if (look.zf()) {
    r.set_al(0);
    r.set_zf(true);
    return;
  }
  r.set_al(read_console_char(false, false));
  r.set_zf(false);
}

void Dos::console_function(Regs& r) {
  auto& mem = m_.memory();
  switch (r.ah()) {
    case 0x01: r.set_al(read_console_char(true, true)); break;
    case 0x02: console_out(r.dl()); break;
    case 0x03: {
      std::uint8_t byte = kEndOfFile;
      const CharacterDevice& aux = devices_[static_cast<std::size_t>(*find_device("AUX"))];
      if (aux.read) aux.read(m_, {&byte, 1});
      r.set_al(byte);
      break;
    }
    case 0x04: {
      const std::uint8_t byte = r.dl();
      device_write(*find_device("AUX"), {&byte, 1});
      break;
    }
    case 0x05: {
      const std::uint8_t byte = r.dl();
      device_write(*find_device("PRN"), {&byte, 1});
      break;
    }
    case 0x06: direct_console(r); break;
    case 0x07: r.set_al(read_console_char(false, false)); break;
    case 0x08: r.set_al(read_console_char(false, true)); break;
    case 0x09:
      for (std::uint16_t off = r.dx; mem.read8(r.ds, off) != '$'; ++off) console_out(mem.read8(r.ds, off));
      r.set_al('$');
      break;
    case 0x0A: buffered_input(FarPtr{r.ds, r.dx}); break;
    case 0x0B: {
      Regs look;
      look.set_ah(0x01);
      m_.int_(kKeyboardInterrupt, look);
      r.set_al(pending_scan_ || !look.zf() ? 0xFF : 0x00);
      break;
    }
    case 0x0C: {
      pending_scan_.reset();
      for (;;) {  // the type-ahead goes
        Regs look;
        look.set_ah(0x01);
        m_.int_(kKeyboardInterrupt, look);
        if (look.zf()) break;
        Regs take;
        take.set_ah(0x00);
        m_.int_(kKeyboardInterrupt, take);
      }
      const std::uint8_t then = r.al();
      if (then == 0x01 || then == 0x06 || then == 0x07 || then == 0x08 || then == 0x0A) {
        r.set_ah(then);
        console_function(r);
        r.set_ah(0x0C);
      } else {
        r.set_al(0);
      }
      break;
    }
    default: break;
  }
}

// ---------------------------------------------------------------- devices

void Dos::register_device(CharacterDevice device) {
  if (device.name.empty() || device.name.size() > kDeviceNameLength || upper(device.name) != device.name)
    m_.stop("a device name must have 1 to 8 characters, upper case: \"" + device.name + "\"");
  for (CharacterDevice& d : devices_) {
    if (d.name == device.name) {
      device.header = d.header;
      d = std::move(device);
      return;
    }
  }
  if (device.header.is_null()) device.header = new_device_header(device);
  auto& mem = m_.memory();
  if (device.name == "NUL") {
    mem.write_far(device.header.segment, device.header.offset, kEndOfDeviceChain);
  } else {
    const FarPtr nul = nul_header();
    mem.write_far(device.header.segment, device.header.offset, mem.read_far(nul.segment, nul.offset));
    mem.write_far(nul.segment, nul.offset, device.header);
  }
  devices_.push_back(std::move(device));
}

// NUL's header lies inside the list of lists, where each DOS version has it.
FarPtr Dos::nul_header() const {
  const MachineSettings& s = m_.settings();
  const std::uint16_t in_list = s.dos_major < 3                      ? kNulHeaderInListDos2
                                : s.dos_major == 3 && s.dos_minor == 0 ? kNulHeaderInListDos30
                                                                       : kNulHeaderInList;
  return FarPtr{kDosSegment, static_cast<std::uint16_t>(kListOfListsOffset + in_list)};
}

// A header in DOS's own memory: NUL's in the list of lists, the others' in the device table. No
// code is behind their strategy and interrupt entries: DOS reaches its devices natively.
FarPtr Dos::new_device_header(const CharacterDevice& device) {
  FarPtr at = nul_header();
  if (device.name != "NUL") {
    if (device_table_used_ == kDeviceTableEntries) m_.stop("DOS's device table is full");
    at = FarPtr{kDosSegment, static_cast<std::uint16_t>(kDeviceTableOffset + device_table_used_++ * kDeviceHeaderSize)};
  }
  auto& mem = m_.memory();
  mem.fill(at.segment, at.offset, kDeviceHeaderSize, 0);
  mem.write16(at.segment, static_cast<std::uint16_t>(at.offset + kDeviceAttributeField),
              static_cast<std::uint16_t>(kCharacterDeviceAttribute | device.info_bits));
  std::string name = device.name;
  name.resize(kDeviceNameLength, ' ');
  for (std::uint16_t i = 0; i < kDeviceNameLength; ++i)
    mem.write8(at.segment, static_cast<std::uint16_t>(at.offset + kDeviceNameField + i), static_cast<std::uint8_t>(name[i]));
  return at;
}

// CON through a handle reads whole lines, as typed and echoed, ending in CR LF; Ctrl-Z at the
// start of a line is the end of the file.
std::size_t Dos::console_read(std::span<std::uint8_t> out) {
  if (out.empty()) return 0;
  if (console_line_.empty()) {
    console_line_ = read_console_line(kConsoleLineMax);
    teletype(kLineFeed);
    if (!console_line_.empty() && console_line_[0] == static_cast<char>(kEndOfFile)) {
      console_line_.clear();
      return 0;
    }
    console_line_ += "\r\n";
  }
  const std::size_t n = std::min(out.size(), console_line_.size());
  std::copy_n(console_line_.begin(), n, out.begin());
  console_line_.erase(0, n);
  return n;
}

// PRN and LPTn: each byte through the BIOS printer service; a printer that is not ready is a
// critical error on the device.
std::size_t Dos::printer_write(std::string_view device, std::uint16_t printer, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    Regs r;
    r.set_ah(0x00);
    r.set_al(bytes[done]);
    r.dx = printer;
    m_.int_(kPrinterInterrupt, r);
    const std::uint8_t status = r.ah();
    if ((status & (kPrinterTimeout | kPrinterIoError | kPrinterOutOfPaper)) == 0) {
      ++done;
      continue;
    }
    const std::uint8_t error = (status & kPrinterOutOfPaper) != 0 ? kCriticalOutOfPaper : kCriticalNotReady;
    const std::uint8_t answer = device_critical_error(*find_device(std::string(device)), true, error);
    if (answer == kAnswerIgnore) ++done;
    if (answer == kAnswerFail) break;
    if (answer == kAnswerAbort) terminate(0, kEndedByCriticalError);
  }
  return done;
}

// BUSY$: a read of N bytes takes N timer ticks, all of them inside this one DOS call.
std::size_t Dos::busy_read(std::span<std::uint8_t> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint64_t until = m_.ticks() + 1;
    while (m_.ticks() < until) m_.halt();
    out[i] = 0;
  }
  return out.size();
}

std::size_t Dos::device_write(int device, std::span<const std::uint8_t> bytes) {
  const CharacterDevice& d = devices_[static_cast<std::size_t>(device)];
  return d.write ? d.write(m_, bytes) : bytes.size();
}

// DOS's own character devices. Each goes in right behind NUL, so they are registered from the
// end of the chain: NUL, CON, AUX, PRN, CLOCK$, COM1, LPT1-3, COM2-4, BUSY$. The PC has one
// parallel port and no serial port the program uses: AUX and COMn drop what is written and read
// nothing; LPT2 and LPT3 go to BIOS printers that are not installed.
void Dos::install_builtin_devices() {
  register_device(CharacterDevice{"NUL", nullptr, nullptr, nullptr, nullptr, kInfoNul});
  register_device(CharacterDevice{
      "BUSY$", [this](Machine&, std::span<std::uint8_t> out) { return busy_read(out); }, nullptr, nullptr, nullptr,
      0});
  for (const char* serial : {"COM4", "COM3", "COM2"}) register_device(CharacterDevice{serial, nullptr, nullptr, nullptr, nullptr, 0});
  const auto printer = [this](const char* name, std::uint16_t index) {
    register_device(CharacterDevice{
        name, nullptr,
        [this, name, index](Machine&, std::span<const std::uint8_t> in) { return printer_write(name, index, in); },
        nullptr,
        [index](Machine& m) {
          Regs r;
          r.set_ah(0x02);
          r.dx = index;
          m.int_(kPrinterInterrupt, r);
          return (r.ah() & (kPrinterTimeout | kPrinterIoError | kPrinterOutOfPaper)) == 0;
        },
        0});
  };
  printer("LPT3", 2);
  printer("LPT2", 1);
  printer("LPT1", 0);
  register_device(CharacterDevice{"COM1", nullptr, nullptr, nullptr, nullptr, 0});
  register_device(CharacterDevice{
      "CLOCK$", [this](Machine&, std::span<std::uint8_t> out) { return clock_read(out); }, nullptr, nullptr, nullptr,
      kInfoClock});
  printer("PRN", 0);
  register_device(CharacterDevice{"AUX", nullptr, nullptr, nullptr, nullptr, 0});
  register_device(CharacterDevice{
      "CON", [this](Machine&, std::span<std::uint8_t> out) { return console_read(out); },
      [this](Machine&, std::span<const std::uint8_t> in) {
        for (std::uint8_t c : in) console_out(c);
        return in.size();
      },
      [this](Machine& m) {
        Regs look;
        look.set_ah(0x01);
        m.int_(kKeyboardInterrupt, look);
        return !console_line_.empty() || !look.zf();
      },
      nullptr, kInfoStandardInput | kInfoStandardOutput});
}

void Dos::open_standard_handles(std::uint16_t psp) {
  // Open-file entries 0 CON, 1 AUX, 2 PRN; handles 0-2 on CON, 3 AUX, 4 PRN.
  const int con = *find_device("CON"), aux = *find_device("AUX"), prn = *find_device("PRN");
  const auto put = [this](std::uint8_t entry, int device, int refs) {
    if (files_[entry].refs == 0) {
      files_[entry] = OpenFile{};
      files_[entry].device = device;
      files_[entry].mode = 2;
    }
    files_[entry].refs += refs;
  };
  put(0, con, 3);
  put(1, aux, 1);
  put(2, prn, 1);
  const std::uint8_t table[5] = {0, 0, 0, 1, 2};
  for (std::uint16_t h = 0; h < 5; ++h) set_handle_entry(psp, h, table[h]);
}

}  // namespace quillbox::platform::dos
