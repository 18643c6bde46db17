// The function numbers of DOS (INT 21h, in AH) and of the expanded-memory manager (INT 67h, in
// AH) that the program and its tools call, each named once.
#pragma once

#include <cstdint>

namespace quillbox::pc::dos_function {

constexpr std::uint8_t kPrintString = 0x09;
constexpr std::uint8_t kCurrentDrive = 0x19;
constexpr std::uint8_t kSetDta = 0x1A;
constexpr std::uint8_t kSetVector = 0x25;
constexpr std::uint8_t kGetDate = 0x2A;
constexpr std::uint8_t kGetTime = 0x2C;
constexpr std::uint8_t kGetDta = 0x2F;
constexpr std::uint8_t kGetVersion = 0x30;
constexpr std::uint8_t kKeepProcess = 0x31;
constexpr std::uint8_t kInDosFlag = 0x34;
constexpr std::uint8_t kGetVector = 0x35;
constexpr std::uint8_t kMakeDirectory = 0x39;
constexpr std::uint8_t kRemoveDirectory = 0x3A;
constexpr std::uint8_t kCreate = 0x3C;
constexpr std::uint8_t kOpen = 0x3D;
constexpr std::uint8_t kClose = 0x3E;
constexpr std::uint8_t kRead = 0x3F;
constexpr std::uint8_t kWrite = 0x40;
constexpr std::uint8_t kDelete = 0x41;
constexpr std::uint8_t kSeek = 0x42;
constexpr std::uint8_t kFileAttributes = 0x43;
constexpr std::uint8_t kDeviceControl = 0x44;
constexpr std::uint8_t kCurrentDirectory = 0x47;
constexpr std::uint8_t kAllocate = 0x48;
constexpr std::uint8_t kFree = 0x49;
constexpr std::uint8_t kResize = 0x4A;
constexpr std::uint8_t kEndProcess = 0x4C;
constexpr std::uint8_t kSetPsp = 0x50;
constexpr std::uint8_t kListOfLists = 0x52;
constexpr std::uint8_t kFileDateTime = 0x57;
constexpr std::uint8_t kCreateNew = 0x5B;
constexpr std::uint8_t kLockRegion = 0x5C;
constexpr std::uint8_t kGetPsp = 0x62;

// File attributes (43h), in AL: get them into CX.
constexpr std::uint8_t kGetAttributes = 0x00;
// Device control (44h), in AL: a handle's device information word (bit 7: a device).
constexpr std::uint8_t kGetDeviceInformation = 0x00;
constexpr std::uint16_t kIsDevice = 0x80;
// Device control (44h), in AL: whether a handle's device answers output status.
constexpr std::uint8_t kOutputStatus = 0x07;

}  // namespace quillbox::pc::dos_function

namespace quillbox::pc::ems_function {

constexpr std::uint8_t kStatus = 0x40;
constexpr std::uint8_t kPageFrame = 0x41;
constexpr std::uint8_t kPageCounts = 0x42;
constexpr std::uint8_t kAllocate = 0x43;
constexpr std::uint8_t kMapPage = 0x44;
constexpr std::uint8_t kRelease = 0x45;
constexpr std::uint8_t kVersion = 0x46;
constexpr std::uint8_t kSavePageMap = 0x47;
constexpr std::uint8_t kRestorePageMap = 0x48;

// In AH on return: done, or the manager is busy and the call may be made again.
constexpr std::uint8_t kDone = 0x00;
constexpr std::uint8_t kBusy = 0x82;

}  // namespace quillbox::pc::ems_function
