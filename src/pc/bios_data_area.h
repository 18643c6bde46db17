// The BIOS data area at 0040:0000: the fields the BIOS keeps and that programs read directly.
#pragma once

#include <cstdint>

namespace quillbox::pc::bios_data {

constexpr std::uint16_t kDataSegment = 0x0040;

// Offsets inside segment 0040h.
constexpr std::uint16_t kPrinterPorts = 0x0008;      // words: LPT1..LPT3 base ports
constexpr std::uint16_t kEquipmentWord = 0x0010;
constexpr std::uint16_t kMemorySizeKb = 0x0013;
constexpr std::uint16_t kShiftFlags = 0x0017;        // lock states and Alt/Ctrl/Shift held
constexpr std::uint16_t kShiftFlags2 = 0x0018;       // keys physically held, left Ctrl/Alt
constexpr std::uint16_t kAltKeypadEntry = 0x0019;    // the code built from Alt + keypad digits
constexpr std::uint16_t kKeyBufferHead = 0x001A;
constexpr std::uint16_t kKeyBufferTail = 0x001C;
constexpr std::uint16_t kKeyBufferFirst = 0x001E;    // first slot
constexpr std::uint16_t kKeyBufferLimit = 0x003E;    // one past the last slot
constexpr std::uint16_t kKeyBufferLast = kKeyBufferLimit - 2;
constexpr std::uint16_t kVideoMode = 0x0049;
constexpr std::uint16_t kScreenColumns = 0x004A;
constexpr std::uint16_t kPageSize = 0x004C;
constexpr std::uint16_t kPageStart = 0x004E;
constexpr std::uint16_t kCursorPositions = 0x0050;   // 8 words, column low byte, row high byte
constexpr std::uint16_t kCursorEndLine = 0x0060;
constexpr std::uint16_t kCursorStartLine = 0x0061;
constexpr std::uint16_t kActivePage = 0x0062;
constexpr std::uint16_t kCrtPort = 0x0063;
constexpr std::uint16_t kCrtModeSelect = 0x0065;
constexpr std::uint16_t kCrtPalette = 0x0066;
constexpr std::uint16_t kTickCount = 0x006C;
constexpr std::uint16_t kMidnightFlag = 0x0070;
constexpr std::uint16_t kBreakFlag = 0x0071;         // bit 7 set by Ctrl-Break
constexpr std::uint16_t kPrinterTimeouts = 0x0078;   // bytes: LPT1..LPT3
constexpr std::uint16_t kKeyBufferStartWord = 0x0080;
constexpr std::uint16_t kKeyBufferEndWord = 0x0082;
constexpr std::uint16_t kScreenRowsMinusOne = 0x0084;
constexpr std::uint16_t kCharacterHeight = 0x0085;
constexpr std::uint16_t kKeyboardFlags3 = 0x0096;    // E0/E1 prefix seen, right Ctrl/Alt held

// Print-screen status byte at 0050:0000: 0 done, 1 in progress, FFh failed.
constexpr std::uint16_t kPrintScreenStatusSegment = 0x0050;

// Shift-flag bits at 0017h.
constexpr std::uint8_t kRightShift = 0x01, kLeftShift = 0x02, kCtrl = 0x04, kAlt = 0x08;
constexpr std::uint8_t kScrollLock = 0x10, kNumLock = 0x20, kCapsLock = 0x40, kInsertMode = 0x80;
// Bits at 0018h.
constexpr std::uint8_t kLeftCtrlHeld = 0x01, kLeftAltHeld = 0x02, kSysReqHeld = 0x04, kPaused = 0x08;
constexpr std::uint8_t kScrollHeld = 0x10, kNumHeld = 0x20, kCapsHeld = 0x40, kInsertHeld = 0x80;
// Bits at 0096h.
constexpr std::uint8_t kLastWasE1 = 0x01, kLastWasE0 = 0x02, kRightCtrlHeld = 0x04, kRightAltHeld = 0x08;
constexpr std::uint8_t kEnhancedKeyboard = 0x10;

// Equipment word bits 4-5: initial video mode.
constexpr std::uint16_t kEquipmentVideoMask = 0x0030;
constexpr std::uint16_t kEquipmentColour80 = 0x0020;
constexpr std::uint16_t kEquipmentMono80 = 0x0030;
constexpr std::uint16_t kEquipmentOnePrinter = 0x4000;

// The monochrome text mode: 80 x 25 at B000h; every other text mode is a colour one at B800h.
constexpr std::uint8_t kMonochromeTextMode = 7;

// The clock count runs from 0 at midnight to this value, where it starts again.
constexpr std::uint32_t kTicksPerDay = 0x1800B0;

}  // namespace quillbox::pc::bios_data
