// Where DOS keeps its code, its variables and its memory chain in the machine's memory.
#pragma once

#include <cstdint>

#include "platform/address.h"

namespace quillbox::platform::dos {

// DOS's own segment: its variables at the start, its entry points behind them.
constexpr std::uint16_t kDosSegment = 0x0070;

// DOS variables, offsets in kDosSegment. The critical-error flag is the byte in front of InDOS.
constexpr std::uint16_t kCriticalErrorFlagOffset = 0x0020;
constexpr std::uint16_t kInDosOffset = 0x0021;
constexpr std::uint16_t kCurrentPspOffset = 0x0022;
constexpr std::uint16_t kDtaOffset = 0x0024;          // far pointer
constexpr std::uint16_t kCurrentDriveOffset = 0x0028;  // 0 = A:
constexpr std::uint16_t kBreakFlagOffset = 0x0029;
constexpr std::uint16_t kReturnCodeOffset = 0x002A;    // word: AL code, AH termination type
constexpr std::uint16_t kExtendedErrorOffset = 0x002C; // word error, byte class, action, locus
constexpr std::uint16_t kVerifyFlagOffset = 0x0031;
// The list of lists (52h); the word in front of it names the first memory control block, and the
// NUL device's header, the head of the device chain, lies inside it.
constexpr std::uint16_t kListOfListsOffset = 0x0036;
constexpr std::uint16_t kNulHeaderInList = 0x22;        // DOS 3.1 and later
constexpr std::uint16_t kNulHeaderInListDos30 = 0x28;   // DOS 3.0
constexpr std::uint16_t kNulHeaderInListDos2 = 0x17;    // DOS 2
// The device header INT 24h gets in BP:SI for a block device error (a character device error
// gets the device's own header).
constexpr std::uint16_t kBlockDeviceHeaderOffset = 0x01C0;
// Headers of the character devices DOS itself provides: 18 bytes each (next device, attribute,
// strategy and interrupt entries, 8-character name).
constexpr std::uint16_t kDeviceTableOffset = 0x0200;
constexpr std::uint16_t kDeviceTableEntries = 32;
constexpr std::uint16_t kDeviceHeaderSize = 18;
constexpr std::uint16_t kDeviceAttributeField = 0x04;
constexpr std::uint16_t kDeviceNameField = 0x0A;
constexpr std::uint16_t kDeviceNameLength = 8;
constexpr std::uint16_t kCharacterDeviceAttribute = 0x8000;
constexpr FarPtr kEndOfDeviceChain{0xFFFF, 0xFFFF};

// Entry points (native code) in kDosSegment.
constexpr FarPtr kTerminateEntry{kDosSegment, 0x0100};      // INT 20h
constexpr FarPtr kDosEntry{kDosSegment, 0x0110};            // INT 21h
constexpr FarPtr kExecReturnEntry{kDosSegment, 0x0120};     // INT 22h as a process starts
constexpr FarPtr kBreakEntry{kDosSegment, 0x0130};          // INT 23h
constexpr FarPtr kCriticalErrorEntry{kDosSegment, 0x0140};  // INT 24h
constexpr FarPtr kAbsoluteReadEntry{kDosSegment, 0x0150};   // INT 25h
constexpr FarPtr kAbsoluteWriteEntry{kDosSegment, 0x0160};  // INT 26h
constexpr FarPtr kKeepEntry{kDosSegment, 0x0170};           // INT 27h
constexpr FarPtr kIdleEntry{kDosSegment, 0x0180};           // INT 28h
constexpr FarPtr kMultiplexEntry{kDosSegment, 0x0190};      // INT 2Fh
constexpr FarPtr kCpmEntry{kDosSegment, 0x01A0};            // far call at PSP:0005

// The memory chain: the first memory control block, and the end of conventional memory.
constexpr std::uint16_t kFirstMcbSegment = 0x0100;
constexpr std::uint16_t kMemoryEndSegment = kConventionalTopSegment;

}  // namespace quillbox::platform::dos
