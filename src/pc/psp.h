// The process header (PSP): the 256 bytes in front of every program, where DOS keeps what it
// knows of the process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/layout.h"

namespace quillbox::pc {

#pragma pack(push, 1)
struct ProcessHeader {
  Bytes<2> terminate_int;       // INT 20h
  std::uint16_t memory_top;     // first segment beyond the process's block
  Bytes<1> unused_04;
  Bytes<5> cpm_call;            // far call into DOS
  FarAddress terminate_vector;  // INT 22h as the process started
  FarAddress break_vector;      // INT 23h
  FarAddress critical_vector;   // INT 24h
  std::uint16_t parent;
  Bytes<20> handles;            // open-file numbers, FFh = closed
  std::uint16_t environment;
  FarAddress stack_save;
  std::uint16_t handle_count;
  FarAddress handle_table;
  FarAddress previous;
  Bytes<0x14> unused_3c;
  Bytes<3> dos_call;            // INT 21h, RETF
  Bytes<9> unused_53;
  Bytes<16> fcb1;
  Bytes<20> fcb2;
  Bytes<128> command_tail;      // length byte, text, CR; also the first transfer area
};
#pragma pack(pop)

static_assert(sizeof(ProcessHeader) == 0x100);
static_assert(offsetof(ProcessHeader, memory_top) == 0x02);
static_assert(offsetof(ProcessHeader, cpm_call) == 0x05);
static_assert(offsetof(ProcessHeader, terminate_vector) == 0x0A);
static_assert(offsetof(ProcessHeader, critical_vector) == 0x12);
static_assert(offsetof(ProcessHeader, parent) == 0x16);
static_assert(offsetof(ProcessHeader, handles) == 0x18);
static_assert(offsetof(ProcessHeader, environment) == 0x2C);
static_assert(offsetof(ProcessHeader, handle_table) == 0x34);
static_assert(offsetof(ProcessHeader, dos_call) == 0x50);
static_assert(offsetof(ProcessHeader, fcb1) == 0x5C);
static_assert(offsetof(ProcessHeader, command_tail) == 0x80);

// The fields by offset, for code that reads them with segment:offset accesses.
constexpr std::uint16_t kPspParagraphs = sizeof(ProcessHeader) / 16;
constexpr std::uint16_t kPspTerminateInt = offsetof(ProcessHeader, terminate_int);
constexpr std::uint16_t kPspMemoryTop = offsetof(ProcessHeader, memory_top);
constexpr std::uint16_t kPspCpmCall = offsetof(ProcessHeader, cpm_call);
constexpr std::uint16_t kPspTerminateVector = offsetof(ProcessHeader, terminate_vector);
constexpr std::uint16_t kPspBreakVector = offsetof(ProcessHeader, break_vector);
constexpr std::uint16_t kPspCriticalVector = offsetof(ProcessHeader, critical_vector);
constexpr std::uint16_t kPspParent = offsetof(ProcessHeader, parent);
constexpr std::uint16_t kPspHandles = offsetof(ProcessHeader, handles);
constexpr std::uint16_t kPspHandleSlots = sizeof(ProcessHeader::handles);
constexpr std::uint16_t kPspEnvironment = offsetof(ProcessHeader, environment);
constexpr std::uint16_t kPspStackSave = offsetof(ProcessHeader, stack_save);
constexpr std::uint16_t kPspHandleCount = offsetof(ProcessHeader, handle_count);
constexpr std::uint16_t kPspHandleTable = offsetof(ProcessHeader, handle_table);
constexpr std::uint16_t kPspPrevious = offsetof(ProcessHeader, previous);
constexpr std::uint16_t kPspDosCall = offsetof(ProcessHeader, dos_call);
constexpr std::uint16_t kPspFcb1 = offsetof(ProcessHeader, fcb1);
constexpr std::uint16_t kPspFcb2 = offsetof(ProcessHeader, fcb2);
constexpr std::uint16_t kPspCommandTail = offsetof(ProcessHeader, command_tail);

}  // namespace quillbox::pc
