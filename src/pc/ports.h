// The I/O ports of the PC's standard devices.
#pragma once

#include <cstdint>

namespace quillbox::pc::port {

constexpr std::uint16_t kPicCommand = 0x20;
constexpr std::uint16_t kPicData = 0x21;         // the interrupt mask register
constexpr std::uint16_t kTimerCounter0 = 0x40;
constexpr std::uint16_t kTimerCounter2 = 0x42;   // the speaker's tone
constexpr std::uint16_t kTimerControl = 0x43;
constexpr std::uint16_t kKeyboardData = 0x60;
constexpr std::uint16_t kSystemControl = 0x61;   // bits 0-1: speaker gate and data
constexpr std::uint16_t kKeyboardStatus = 0x64;
// The first parallel printer: data, status and control.
constexpr std::uint16_t kLpt1Data = 0x378;
constexpr std::uint16_t kLpt1Status = 0x379;
constexpr std::uint16_t kLpt1Control = 0x37A;
// The CRT controller's index port; its data port follows it.
constexpr std::uint16_t kColourCrtBase = 0x3D4;
constexpr std::uint16_t kMonoCrtBase = 0x3B4;
// A display adapter's mode-control and status ports are this far above the CRT controller's
// base port.
constexpr std::uint16_t kCrtModeControlFromBase = 4;
constexpr std::uint16_t kCrtStatusFromBase = 6;

// The interval timer's input clock.
constexpr std::uint32_t kTimerInputHz = 1193180;

// PIC bits.
constexpr std::uint8_t kNonSpecificEoi = 0x20;
constexpr std::uint8_t kTimerAndKeyboardIrqs = 0x03;  // IRQ 0 and 1 in the mask register
// Timer control: counter 2, low then high byte, mode 3 (square wave), binary.
constexpr std::uint8_t kCounter2SquareWave = 0xB6;
// System control port: counter 2 gate and speaker data.
constexpr std::uint8_t kSpeakerBits = 0x03;
// CRT status port: display enable off (horizontal or vertical retrace).
constexpr std::uint8_t kRetraceBit = 0x01;

}  // namespace quillbox::pc::port
