/*
 * Brings a machine to its power-on state. install fills the vector table, sets up the data area,
 * programs the interrupt controller and timer through their ports, blanks text memory and last
 * sets the video mode. The data area is zeroed as a whole first, so a step that stores something
 * there must come after that. The adapter setting decides both the equipment word and the starting
 * mode, and the two choices must agree.
 */
#include "platform/bios/bios.h"

#include "platform/bios/services.h"
#include "pc/interrupts.h"
#include "pc/ports.h"

namespace quillbox::platform::bios {

namespace {

constexpr std::uint8_t kEmsVectorsFirst = pc::interrupt::kFirstUserVector;
constexpr std::uint8_t kEmsVectorsLast = pc::interrupt::kExpandedMemory;   // user and driver vectors: left empty
constexpr std::uint8_t kMouseVector = pc::interrupt::kMouse;
constexpr std::uint8_t kSpareIrqFirstVector = pc::interrupt::kFirstIrq + 2;  // IRQ 2-7: no device here
constexpr std::uint8_t kSpareIrqLastVector = pc::interrupt::kLastIrq;
constexpr std::uint16_t kLpt1Port = pc::port::kLpt1Data;
constexpr std::uint8_t kPrinterTimeout = 20;
constexpr std::uint16_t kConventionalKb = 640;

struct Service {
  std::uint8_t vector;
  FarPtr entry;
  const char* name;
  NativeCode code;
};

// Every vector gets a default before the services replace theirs: 08h first points at kIretEntry
// and ends at kTimerEntry, while 0Ah stays at kSpareIrqEntry and 60h stays null.
void install_vector_table(Machine& m) {
  m.install_code(kIretEntry, "BIOS IRET", [](Machine&, Regs&) {});
  // A line nobody claimed may still fire; its end of interrupt keeps lower lines free.
  m.install_code(kSpareIrqEntry, "BIOS spare IRQ", [](Machine& mm, Regs&) { mm.out(kPicCommandPort, kNonSpecificEoi); });
  // An int counter, since an 8-bit one would wrap from 255 to 0 and never end the loop.
  for (int v = 0; v < 256; ++v) {
    const auto n = static_cast<std::uint8_t>(v);
    if ((n >= kEmsVectorsFirst && n <= kEmsVectorsLast) || n == kMouseVector) {
      m.set_vector(n, FarPtr{});
    } else if (n >= kSpareIrqFirstVector && n <= kSpareIrqLastVector) {
      m.set_vector(n, kSpareIrqEntry);
    } else {
      m.set_vector(n, kIretEntry);
    }
  }
  const Service services[] = {
      {pc::interrupt::kPrintScreen, kPrintScreenEntry, "BIOS print screen", print_screen_service},
      {pc::interrupt::kTimer, kTimerEntry, "BIOS timer", timer_interrupt},
      {pc::interrupt::kKeyboard, kKeyboardEntry, "BIOS keyboard", keyboard_interrupt},
      {pc::interrupt::kVideo, kVideoEntry, "BIOS video", video_service},
      {pc::interrupt::kEquipment, kEquipmentEntry, "BIOS equipment", equipment_service},
      {pc::interrupt::kMemorySize, kMemorySizeEntry, "BIOS memory size", memory_size_service},
      {pc::interrupt::kDisk, kDiskEntry, "BIOS disk", disk_service},
      {pc::interrupt::kSystem, kSystemEntry, "BIOS system services", system_service},
      {pc::interrupt::kKeyboardService, kKeyboardServiceEntry, "BIOS keyboard service", keyboard_service},
      {pc::interrupt::kPrinter, kPrinterEntry, "BIOS printer", printer_service},
      {pc::interrupt::kClock, kClockEntry, "BIOS clock", clock_service},
  };
  for (const Service& s : services) {
    m.install_code(s.entry, s.name, s.code);
    m.set_vector(s.vector, s.entry);
  }
}

void initialise_data_area(Machine& m) {
  Memory& mem = m.memory();
  mem.fill(kDataSegment, 0, 0x100, 0);
  const bool mono = m.settings().adapter == Adapter::Mda;
  mem.write16(kDataSegment, kEquipmentWord,
              static_cast<std::uint16_t>(kEquipmentOnePrinter | (mono ? kEquipmentMono80 : kEquipmentColour80)));
  mem.write16(kDataSegment, kMemorySizeKb, kConventionalKb);
  mem.write16(kDataSegment, kPrinterPorts, kLpt1Port);
  mem.write8(kDataSegment, kPrinterTimeouts, kPrinterTimeout);
  // Equal head and tail mean an empty buffer. Left at the zero from the fill, they would send the
  // first key to 0040:0000, outside the buffer.
  mem.write16(kDataSegment, kKeyBufferHead, kKeyBufferFirst);
  mem.write16(kDataSegment, kKeyBufferTail, kKeyBufferFirst);
  mem.write16(kDataSegment, kKeyBufferStartWord, kKeyBufferFirst);
  mem.write16(kDataSegment, kKeyBufferEndWord, kKeyBufferLimit);
  mem.write8(kDataSegment, kKeyboardFlags3, kEnhancedKeyboard);
  initialise_clock_count(m);
}

// ICW1 (edge triggered, single, ICW4 follows), ICW2 vector base 08h, ICW3, ICW4 (8086 mode),
// then the mask: only the timer and the keyboard run until a driver unmasks more.
void initialise_interrupt_controller(Machine& m) {
  // The controller takes the three data-port writes after 11h as ICW2 to ICW4 and only the next
  // one as the mask, so the order is fixed. FCh has just bits 0 and 1 clear.
  m.out(kPicCommandPort, 0x11);
  m.out(kPicDataPort, pc::interrupt::kFirstIrq);
  m.out(kPicDataPort, 0x04);
  m.out(kPicDataPort, 0x01);
  m.out(kPicDataPort, 0xFC);
}

// Channel 0 in mode 3 with the full count: 18.2 ticks a second.
void initialise_timer(Machine& m) {
  m.out(kPitControlPort, 0x36);
  // Low byte, then high byte; a count of 0 stands for 65536, and 1193180 / 65536 gives about 18.2.
  m.out(kPitChannel0Port, 0x00);
  m.out(kPitChannel0Port, 0x00);
}

void clear_text_memory(Machine& m) {
  auto raw = m.memory().raw();
  // Covers B0000h up to but not including C0000h: 32768 cells, each a blank (20h) with attribute
  // 07h.
  for (std::uint32_t a = FarPtr{kMonoTextSegment, 0}.linear(); a < FarPtr{kVideoMemoryEndSegment, 0}.linear(); a += 2) {
    raw[a] = 0x20;
    raw[a + 1] = 0x07;
  }
}

}  // namespace

void install(Machine& m) {
  install_vector_table(m);
  initialise_data_area(m);
  initialise_interrupt_controller(m);
  initialise_timer(m);
  clear_text_memory(m);
  set_video_mode(m, m.settings().adapter == Adapter::Mda ? 7 : 3);
}

}  // namespace quillbox::platform::bios
