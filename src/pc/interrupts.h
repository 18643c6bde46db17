// The interrupt numbers of the PC, its BIOS, DOS and the drivers, as every program uses them.
#pragma once

#include <cstdint>

namespace quillbox::pc::interrupt {

constexpr std::uint8_t kPrintScreen = 0x05;
// The interrupt controller's eight lines arrive at 08h-0Fh: IRQ n at kFirstIrq + n.
constexpr std::uint8_t kFirstIrq = 0x08;
constexpr std::uint8_t kLastIrq = 0x0F;
constexpr std::uint8_t kTimer = kFirstIrq;       // IRQ 0
constexpr std::uint8_t kKeyboard = kFirstIrq + 1;  // IRQ 1
constexpr std::uint8_t kVideo = 0x10;
constexpr std::uint8_t kEquipment = 0x11;
constexpr std::uint8_t kMemorySize = 0x12;
constexpr std::uint8_t kDisk = 0x13;
constexpr std::uint8_t kSystem = 0x15;
constexpr std::uint8_t kKeyboardService = 0x16;
constexpr std::uint8_t kPrinter = 0x17;
constexpr std::uint8_t kClock = 0x1A;
constexpr std::uint8_t kCtrlBreak = 0x1B;
constexpr std::uint8_t kUserTick = 0x1C;
constexpr std::uint8_t kTerminate = 0x20;
constexpr std::uint8_t kDos = 0x21;
constexpr std::uint8_t kTerminateAddress = 0x22;
constexpr std::uint8_t kBreak = 0x23;
constexpr std::uint8_t kCriticalError = 0x24;
constexpr std::uint8_t kAbsoluteRead = 0x25;
constexpr std::uint8_t kAbsoluteWrite = 0x26;
constexpr std::uint8_t kKeep = 0x27;
constexpr std::uint8_t kIdle = 0x28;
constexpr std::uint8_t kMultiplex = 0x2F;
constexpr std::uint8_t kMouse = 0x33;
// 60h-66h are left to programs.
constexpr std::uint8_t kFirstUserVector = 0x60;
constexpr std::uint8_t kExpandedMemory = 0x67;

}  // namespace quillbox::pc::interrupt
