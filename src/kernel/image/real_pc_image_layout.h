// Where everything lies in QX.EXE's memory on a real PC, counted from the kernel's process
// header: the DOS build's kernel/image/image_layout.h. The kernel's sources reach their records by
// the same names as on the virtual PC.
//
//   PSP | resident unit: code slots, the kernel's records, resident code, data and stack
//       |   (code, data and stack segment all = the PSP: offsets below are offsets in it)
//       | program unit: code | data segment (= stack segment) | pool | screen buffer
//
// The records come first, so their offsets are fixed whatever size the resident code has. The
// resident unit ends where the program unit begins; its last part, the disk transfer of the
// swapping, stays resident with disk swapping only. Everything after what stays is swapped.
#pragma once

#include <cstdint>

#include "kernel/image/image_records.h"

namespace quillbox::kernel::layout {

// ---- the resident unit, byte offsets in the kernel's PSP segment ----
// One code slot per entry from kResidentCode on (resident_slots.asm).
constexpr std::uint16_t kCodeSlotBytes = 0x0008;
// The resident unit's size without its disk part, in paragraphs, in the last slot's last word.
constexpr std::uint16_t kResidentEmsParagraphsWord = 0x017E;
constexpr std::uint16_t kState = 0x0180;             // the kernel state record
constexpr std::uint16_t kLoadTimeVectors = 0x0380;
constexpr std::uint16_t kProgramVectors = 0x07B0;
constexpr std::uint16_t kInterruptedVectors = 0x0BE0;
constexpr std::uint16_t kMouseStateBuffer = 0x1010;  // 600 bytes
constexpr std::uint16_t kRemovalText = 0x1270;       // "removed from memory.$"
// The interrupted program's registers during a pop-up. The resident code's own stack lies in
// its data, after its code.
constexpr std::uint16_t kKernelStackBottom = 0x1290;
constexpr std::uint16_t kKernelStackTop = 0x12B0;
constexpr std::uint16_t kInterruptedMemoryFileName = 0x12B0;
constexpr std::uint16_t kProgramImageFileName = 0x1300;
constexpr std::uint16_t kDeviceNameText = 0x1350;    // "EMMXXXX0", NUL
constexpr std::uint16_t kVersionText = 0x1360;       // "DOS 3.00 or later required", bell, "$"
constexpr std::uint16_t kCurrentDirectory = 0x1390;  // the current directory, for function 47h
constexpr std::uint16_t kRecordsEnd = 0x13D0;        // the resident code starts here

// ---- the program unit, in paragraphs from the kernel's PSP ----
// The link fixes these; the program unit's start-up sets them from its own segments before the
// kernel uses them (the resident unit never does).
inline std::uint16_t kResidentParagraphsEms = 0;
inline std::uint16_t kResidentParagraphsDisk = 0;
inline std::uint16_t kDataSegment = 0;
inline std::uint16_t kDataSegmentParagraphs = 0;  // the data segment's size: data, stack
inline std::uint16_t kMemoryReserve = 0;          // the data segment and the pop-up pool
constexpr std::uint16_t kPoolParagraphs = 0x0141;

static_assert(kState == kResidentCode + 16 * kCodeSlotBytes);  // 16 entries
static_assert(kState + kStateBytes <= kLoadTimeVectors);
static_assert(kLoadTimeVectors + kVectorSetBytes <= kProgramVectors);
static_assert(kProgramVectors + kVectorSetBytes <= kInterruptedVectors);
static_assert(kInterruptedVectors + kVectorSetBytes <= kMouseStateBuffer);
static_assert(kMouseStateBuffer + kMouseStateBytes <= kRemovalText);
static_assert(kKernelStackTop <= kInterruptedMemoryFileName);
static_assert(kProgramImageFileName + kSwapFileNameBytes <= kDeviceNameText);
static_assert(kCurrentDirectory + kCurrentDirectoryBytes <= kRecordsEnd);

}  // namespace quillbox::kernel::layout
