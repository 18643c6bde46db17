// The machine's BIOS: the interrupt services, the data area and the power-on set-up of the
// interrupt controller and the screen, all as native code in the F000h segment.
#pragma once

#include "platform/bios/data_area.h"
#include "platform/machine.h"

namespace quillbox::platform::bios {

// Entry points of the BIOS services, where the vector table points after install.
constexpr FarPtr kTimerEntry{kBiosCodeSegment, 0xFEA5};          // INT 08h
constexpr FarPtr kKeyboardEntry{kBiosCodeSegment, 0xE987};       // INT 09h
constexpr FarPtr kVideoEntry{kBiosCodeSegment, 0xF065};          // INT 10h
constexpr FarPtr kEquipmentEntry{kBiosCodeSegment, 0xF84D};      // INT 11h
constexpr FarPtr kMemorySizeEntry{kBiosCodeSegment, 0xF841};     // INT 12h
constexpr FarPtr kDiskEntry{kBiosCodeSegment, 0xEC59};           // INT 13h
constexpr FarPtr kSystemEntry{kBiosCodeSegment, 0xF859};         // INT 15h
constexpr FarPtr kKeyboardServiceEntry{kBiosCodeSegment, 0xE82E};// INT 16h
constexpr FarPtr kPrinterEntry{kBiosCodeSegment, 0xEFD2};        // INT 17h
constexpr FarPtr kClockEntry{kBiosCodeSegment, 0xFE6E};          // INT 1Ah
constexpr FarPtr kPrintScreenEntry{kBiosCodeSegment, 0xFF54};    // INT 05h
constexpr FarPtr kIretEntry{kBiosCodeSegment, 0xFF53};           // every vector without a service
constexpr FarPtr kSpareIrqEntry{kBiosCodeSegment, 0xFF23};       // IRQ 2-7: end of interrupt only

// Installs the BIOS into a machine that has not been powered on: the vector table (60h-67h and
// 33h left 0000:0000, so a missing driver is visible), the data area, the interrupt controller
// (base 08h, only IRQ 0 and 1 unmasked), timer channel 0 and blank text memory.
void install(Machine& m);

}  // namespace quillbox::platform::bios
