// Where everything lies in the loaded image of a program built on the kernel, counted from the
// kernel's own process header (the start of the block DOS gave). Byte offsets are relative to
// that segment; paragraph counts are relative to it too.
//
//   PSP | resident kernel (handlers, state, vector sets, stack, EMS exchange)
//       | disk-swap section (file transfer, swap-file names; kept only with disk swapping)
//       | non-resident kernel (operations, rest of start-up)
//       | program's PSP copy | program code | transfer buffer | data segment (= stack segment)
//       | pop-up pool | screen buffer (from installation on)
#pragma once

#include <cstdint>

#include "kernel/image/image_records.h"

namespace quillbox::kernel::layout {

// ---- the resident kernel, byte offsets in the kernel's PSP segment ----
// The handlers' entry points from kResidentCode on, one slot each.
constexpr std::uint16_t kCodeSlotBytes = 0x0010;
constexpr std::uint16_t kState = 0x0C00;            // the kernel state record
constexpr std::uint16_t kLoadTimeVectors = 0x0E00;
constexpr std::uint16_t kProgramVectors = 0x1230;
constexpr std::uint16_t kInterruptedVectors = 0x1660;
constexpr std::uint16_t kMouseStateBuffer = 0x1A90;  // 600 bytes
constexpr std::uint16_t kRemovalText = 0x1CF0;       // "removed from memory.$"
constexpr std::uint16_t kKernelStackBottom = 0x1D10;
constexpr std::uint16_t kKernelStackTop = 0x2000;
constexpr std::uint16_t kEmsExchangeCode = 0x2000;
constexpr std::uint16_t kResidentEndWithEms = 0x24D0;   // 589 paragraphs, 9.2 KB
// Disk swapping keeps the next section as well. The swap-file names are written over the
// kernel's start-up code there, which has run by the time they are built.
constexpr std::uint16_t kDiskTransferCode = 0x24D0;
constexpr std::uint16_t kInterruptedMemoryFileName = 0x2580;
constexpr std::uint16_t kProgramImageFileName = 0x25D0;
constexpr std::uint16_t kResidentEndWithDisk = 0x2670;  // 615 paragraphs, 9.6 KB
// Non-resident kernel: texts and work areas used only while the program runs.
constexpr std::uint16_t kDeviceNameText = 0x2680;    // "EMMXXXX0", NUL
constexpr std::uint16_t kVersionText = 0x2690;       // "DOS 3.00 or later required", bell, "$"
constexpr std::uint16_t kCurrentDirectory = 0x26C0;  // the current directory, for function 47h
constexpr std::uint16_t kKernelImageEnd = 0x3270;

// ---- the rest of the image, in paragraphs from the kernel's PSP ----
constexpr std::uint16_t kResidentParagraphsEms = paragraphs(kResidentEndWithEms);
constexpr std::uint16_t kResidentParagraphsDisk = paragraphs(kResidentEndWithDisk);
constexpr std::uint16_t kPspCopy = paragraphs(kKernelImageEnd);
constexpr std::uint16_t kProgramCode = kPspCopy + 0x10;
// The program's code has no bytes of its own on this machine; it is given the size of a
// compiled program of its kind with its run time: 48 KB.
constexpr std::uint16_t kProgramCodeParagraphs = 0x0C00;
constexpr std::uint16_t kTransferBuffer = kProgramCode + kProgramCodeParagraphs;
constexpr std::uint16_t kDataSegment = kTransferBuffer + paragraphs(kTransferBufferBytes);
// The data segment (4096 paragraphs) and the pop-up pool above it.
constexpr std::uint16_t kMemoryReserve = 0x1141;
constexpr std::uint16_t kDataSegmentParagraphs = 0x1000;
// What the image needs above the PSP: everything up to the screen buffer's end.
constexpr std::uint16_t kWholeParagraphs = kDataSegment + kMemoryReserve + kScreenBufferParagraphs;

static_assert(kState + kStateBytes <= kLoadTimeVectors);
static_assert(kInterruptedVectors + kVectorSetBytes <= kMouseStateBuffer);
static_assert(kMouseStateBuffer + kMouseStateBytes <= kRemovalText);
static_assert(kProgramImageFileName + kSwapFileNameBytes <= kResidentEndWithDisk);

}  // namespace quillbox::kernel::layout
