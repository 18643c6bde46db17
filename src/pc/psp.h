// The process header (PSP): the 256 bytes in front of every program, where DOS keeps what it
// knows of the process.
#pragma once

#include <cstdint>

namespace quillbox::platform::dos {

constexpr std::uint16_t kPspParagraphs = 0x10;
constexpr std::uint16_t kPspTerminateInt = 0x00;     // INT 20h
constexpr std::uint16_t kPspMemoryTop = 0x02;        // first segment beyond the process's block
constexpr std::uint16_t kPspCpmCall = 0x05;          // far call into DOS
constexpr std::uint16_t kPspTerminateVector = 0x0A;  // INT 22h as the process started
constexpr std::uint16_t kPspBreakVector = 0x0E;      // INT 23h
constexpr std::uint16_t kPspCriticalVector = 0x12;   // INT 24h
constexpr std::uint16_t kPspParent = 0x16;
constexpr std::uint16_t kPspHandles = 0x18;          // 20 bytes: open-file numbers, FFh = closed
constexpr std::uint16_t kPspHandleSlots = 20;
constexpr std::uint16_t kPspEnvironment = 0x2C;
constexpr std::uint16_t kPspStackSave = 0x2E;
constexpr std::uint16_t kPspHandleCount = 0x32;
constexpr std::uint16_t kPspHandleTable = 0x34;      // far pointer to the handle table
constexpr std::uint16_t kPspPrevious = 0x38;
constexpr std::uint16_t kPspDosCall = 0x50;          // INT 21h, RETF
constexpr std::uint16_t kPspFcb1 = 0x5C;
constexpr std::uint16_t kPspFcb2 = 0x6C;
constexpr std::uint16_t kPspCommandTail = 0x80;      // length byte, text, CR; also the first DTA

}  // namespace quillbox::platform::dos
