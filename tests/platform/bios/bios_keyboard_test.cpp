// INT 09h and INT 16h: scan codes through port 60h and IRQ 1 become key words and shift state.
#include <gtest/gtest.h>

#include "bios_fixture.h"

namespace quillbox::platform {
namespace {

using Codes = std::vector<std::uint8_t>;

// Feeds raw scan codes to a BiosMachine and checks what they leave behind: key words in the BIOS
// buffer, the shift and break bytes, or calls to hooked interrupts. A machine must be booted
// before it can act on keys, and the boot chosen decides where they end up. After boot_polling
// they stay between head and tail, where buffered() finds them; after boot_reading the idle
// context takes them out into keys_read. scan() runs the machine until it is idle, so the checks
// after it see finished work. Modifier and lock state lasts from one scan() to the next within a
// test.
struct KeyCase {
  const char* what;
  Codes codes;
  std::uint16_t key_word;
};

class KeyWords : public ::testing::TestWithParam<KeyCase> {};

// Each row must leave exactly one key word, so releases and prefixes may add none. A release is
// the press code with bit 7 set: 0x1E down, 0x9E up.
TEST_P(KeyWords, LandInBufferAsPcBiosStoresThem) {
  BiosMachine b;
  b.boot_polling();
  b.scan(GetParam().codes);
  // This asserts rather than expects, because the next line indexes the first word and an empty
  // buffer would have none.
  ASSERT_EQ(b.buffered().size(), 1u) << GetParam().what;
  EXPECT_EQ(b.buffered()[0], GetParam().key_word) << GetParam().what << " gave " << hex(b.buffered()[0], 4);
  // The low four bits are the two Shift keys, Ctrl and Alt. Every row lets go of what it holds, so
  // a bit left here means a release was missed, for instance one behind an E0 prefix.
  EXPECT_EQ(b.bda8(bios::kShiftFlags) & 0x0F, 0) << "a modifier stayed held after " << GetParam().what;
}

// The low byte is the character and the high byte usually the scan code: A gives 0x1E61 and Ctrl+A
// 0x1E01. Function keys with a modifier have codes of their own, such as 0x5400 for Shift+F1. A
// code typed on the keypad under Alt has a zero high byte: 0x4F, 0x51 and 0x52 are the digits 1, 3
// and 0, and 130 is 0x82, so the word is 0x0082.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyWords,
    ::testing::Values(
        KeyCase{"a", {0x1E, 0x9E}, 0x1E61}, KeyCase{"lshift+a", {0x2A, 0x1E, 0x9E, 0xAA}, 0x1E41},
        KeyCase{"rshift+a", {0x36, 0x1E, 0x9E, 0xB6}, 0x1E41}, KeyCase{"ctrl+a", {0x1D, 0x1E, 0x9E, 0x9D}, 0x1E01},
        KeyCase{"ctrl+z", {0x1D, 0x2C, 0xAC, 0x9D}, 0x2C1A}, KeyCase{"alt+a", {0x38, 0x1E, 0x9E, 0xB8}, 0x1E00},
        KeyCase{"right alt+q", {0xE0, 0x38, 0x10, 0x90, 0xE0, 0xB8}, 0x1000},
        KeyCase{"right ctrl+c", {0xE0, 0x1D, 0x2E, 0xAE, 0xE0, 0x9D}, 0x2E03},
        KeyCase{"shift+1", {0x2A, 0x02, 0x82, 0xAA}, 0x0221}, KeyCase{"enter", {0x1C, 0x9C}, 0x1C0D},
        KeyCase{"esc", {0x01, 0x81}, 0x011B}, KeyCase{"backspace", {0x0E, 0x8E}, 0x0E08},
        KeyCase{"shift+tab", {0x2A, 0x0F, 0x8F, 0xAA}, 0x0F00}, KeyCase{"f1", {0x3B, 0xBB}, 0x3B00},
        KeyCase{"f10", {0x44, 0xC4}, 0x4400}, KeyCase{"shift+f1", {0x2A, 0x3B, 0xBB, 0xAA}, 0x5400},
        KeyCase{"ctrl+f1", {0x1D, 0x3B, 0xBB, 0x9D}, 0x5E00}, KeyCase{"alt+f1", {0x38, 0x3B, 0xBB, 0xB8}, 0x6800},
        KeyCase{"alt+f10", {0x38, 0x44, 0xC4, 0xB8}, 0x7100}, KeyCase{"f11", {0x57, 0xD7}, 0x8500},
        KeyCase{"f12", {0x58, 0xD8}, 0x8600}, KeyCase{"shift+f11", {0x2A, 0x57, 0xD7, 0xAA}, 0x8700},
        KeyCase{"shift+f12", {0x2A, 0x58, 0xD8, 0xAA}, 0x8800}, KeyCase{"ctrl+f11", {0x1D, 0x57, 0xD7, 0x9D}, 0x8900},
        KeyCase{"ctrl+f12", {0x1D, 0x58, 0xD8, 0x9D}, 0x8A00}, KeyCase{"alt+f11", {0x38, 0x57, 0xD7, 0xB8}, 0x8B00},
        KeyCase{"alt+f12", {0x38, 0x58, 0xD8, 0xB8}, 0x8C00}, KeyCase{"gray up", {0xE0, 0x48, 0xE0, 0xC8}, 0x48E0},
        KeyCase{"gray up with fake shift", {0xE0, 0x2A, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0xAA}, 0x48E0},
        KeyCase{"gray pgdn", {0xE0, 0x51, 0xE0, 0xD1}, 0x51E0}, KeyCase{"keypad pgdn", {0x51, 0xD1}, 0x5100},
        KeyCase{"ctrl+gray left", {0x1D, 0xE0, 0x4B, 0xE0, 0xCB, 0x9D}, 0x73E0},
        KeyCase{"alt+gray del", {0x38, 0xE0, 0x53, 0xE0, 0xD3, 0xB8}, 0xA300},
        KeyCase{"keypad enter", {0xE0, 0x1C, 0xE0, 0x9C}, 0xE00D},
        KeyCase{"alt 1 3 0 on the keypad", {0x38, 0x4F, 0xCF, 0x51, 0xD1, 0x52, 0xD2, 0xB8}, 0x0082},
        // Leading zeros count for nothing; the code is kept in a byte, so 300 gives 44.
        KeyCase{"alt 0 2 2 5 on the keypad", {0x38, 0x52, 0xD2, 0x50, 0xD0, 0x50, 0xD0, 0x4C, 0xCC, 0xB8}, 0x00E1},
        KeyCase{"alt 3 0 0 on the keypad", {0x38, 0x51, 0xD1, 0x52, 0xD2, 0x52, 0xD2, 0xB8}, 0x002C},
        KeyCase{"alt 1 2 9 with shift held", {0x2A, 0x38, 0x4F, 0xCF, 0x50, 0xD0, 0x49, 0xC9, 0xB8, 0xAA}, 0x0081}));

// A key that is not a keypad digit, pressed with Alt held, starts the code afresh: Alt, keypad 6,
// A, keypad 5, Alt up gives Alt+A and the code 5, not 65.
TEST(BiosKeyboard, AnotherKeyBetweenAltKeypadDigitsStartsTheCodeAgain) {
  BiosMachine b;
  b.boot_polling();
  b.scan({0x38, 0x4D, 0xCD, 0x1E, 0x9E, 0x4C, 0xCC, 0xB8});
  // Alt+A is stored as soon as A goes down, but the typed code only when Alt comes up, hence this
  // order.
  EXPECT_EQ(b.buffered(), (std::vector<std::uint16_t>{0x1E00, 0x0005}));
}

TEST(BiosKeyboard, ShiftBytesFollowBothShiftKeysCtrlAndAlt) {
  BiosMachine b;
  b.boot_polling();
  b.scan({0x2A});
  EXPECT_EQ(b.bda8(bios::kShiftFlags) & 0x0F, bios::kLeftShift);
  b.scan({0x36});
  EXPECT_EQ(b.bda8(bios::kShiftFlags) & 0x0F, bios::kLeftShift | bios::kRightShift);
  b.scan({0xAA});
  EXPECT_EQ(b.bda8(bios::kShiftFlags) & 0x0F, bios::kRightShift);
  b.scan({0x1D, 0xE0, 0x1D, 0x9D});  // both Ctrl keys, then the left one let go: still Ctrl
  EXPECT_EQ(b.bda8(bios::kShiftFlags) & 0x0F, bios::kRightShift | bios::kCtrl);
  // The common Ctrl bit stays while either key is down; only this second byte tells that the left
  // one is up.
  EXPECT_EQ(b.bda8(bios::kShiftFlags2) & bios::kLeftCtrlHeld, 0);
  // Lets go of the right Ctrl and right Shift, the last two held, before pressing left Alt, so Alt
  // must be the only modifier left.
  b.scan({0xE0, 0x9D, 0xB6, 0x38});
  EXPECT_EQ(b.bda8(bios::kShiftFlags) & 0x0F, bios::kAlt);
  EXPECT_EQ(b.bda8(bios::kShiftFlags2) & bios::kLeftAltHeld, bios::kLeftAltHeld);
  b.scan({0xB8});
  // Compares the whole byte, so a lock bit switched on by mistake would show as well.
  EXPECT_EQ(b.bda8(bios::kShiftFlags), 0);
  EXPECT_TRUE(b.buffered().empty());
}

TEST(BiosKeyboard, LockKeysToggleOnceAndChangeLetters) {
  BiosMachine b;
  b.boot_polling();
  b.scan({0x3A, 0x3A, 0xBA});  // Caps Lock with a repeat: one toggle
  EXPECT_EQ(b.bda8(bios::kShiftFlags) & bios::kCapsLock, bios::kCapsLock);
  // Caps Lock turns the plain letter into 'A' (0x41), and Shift on top of it turns it back into
  // 'a' (0x61).
  b.scan({0x1E, 0x9E, 0x2A, 0x1E, 0x9E, 0xAA});
  b.scan({0x45, 0xC5, 0x4F, 0xCF});  // Num Lock on, keypad End gives the digit 1
  b.scan({0x52, 0xD2});              // keypad Ins with Num Lock: a digit, not insert mode
  EXPECT_EQ(b.buffered(), (std::vector<std::uint16_t>{0x1E41, 0x1E61, 0x4F31, 0x5230}));
  EXPECT_EQ(b.bda8(bios::kShiftFlags), bios::kCapsLock | bios::kNumLock);
  b.scan({0xE0, 0x52, 0xE0, 0xD2});  // gray Ins toggles insert mode whatever Num Lock says
  EXPECT_EQ(b.bda8(bios::kShiftFlags) & bios::kInsertMode, bios::kInsertMode);
}

TEST(BiosKeyboard, BufferWrapsFrom003CTo001EAndDropsKeysWhenFull) {
  BiosMachine b;
  b.boot_reading(0x00);
  // Put head and tail on the last slot, as after 15 keys typed and read.
  b.m.memory().write16(bios::kDataSegment, bios::kKeyBufferHead, 0x003C);
  // Equal head and tail mean an empty buffer, so both have to move together; moving one alone
  // would make stale slots look like waiting keys.
  b.m.memory().write16(bios::kDataSegment, bios::kKeyBufferTail, 0x003C);
  b.m.push_scan_codes(Codes{0x1E, 0x9E});  // no run: the context reads as soon as the host runs
  BiosMachine polled;
  polled.boot_polling();
  polled.m.memory().write16(bios::kDataSegment, bios::kKeyBufferHead, 0x003C);
  polled.m.memory().write16(bios::kDataSegment, bios::kKeyBufferTail, 0x003C);
  polled.scan({0x1E, 0x9E, 0x30, 0xB0});
  // The first key fills the last slot and the tail wraps to 0x001E; the second lands there and
  // moves the tail on by one two-byte slot, to 0x0020.
  EXPECT_EQ(polled.bda16(0x003C), 0x1E61);
  EXPECT_EQ(polled.bda16(0x001E), 0x3062);
  EXPECT_EQ(polled.bda16(bios::kKeyBufferTail), 0x0020);
  b.m.run_until_idle();
  EXPECT_EQ(b.keys_read, (std::vector<std::uint16_t>{0x1E61}));
  // The reader's head has to wrap just as the writer's tail does, or the two would part after the
  // last slot.
  EXPECT_EQ(b.bda16(bios::kKeyBufferHead), 0x001E);

  // 15 keys fill the 16 slots; the 16th and later are dropped.
  BiosMachine full;
  full.boot_polling();
  Codes codes;
  const std::uint8_t letters[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                                  0x19, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24};
  for (std::uint8_t s : letters) codes.insert(codes.end(), {s, static_cast<std::uint8_t>(s | 0x80)});
  full.scan(codes);
  const auto kept = full.buffered();
  // One slot stays free, since a sixteenth word would bring the tail round to the head and look
  // like an empty buffer. Of the 17 letters, the first is q (0x1071) and the fifteenth g (0x2267);
  // 0x23 and 0x24 are lost.
  ASSERT_EQ(kept.size(), 15u);
  EXPECT_EQ(kept.front(), 0x1071);
  EXPECT_EQ(kept.back(), 0x2267);
}

TEST(BiosKeyboard, CtrlBreakCallsInt1BAndLeavesZeroKeyWord) {
  BiosMachine b;
  int breaks = 0;
  b.m.install_code(FarPtr{0x1000, 0}, "break hook", [&](Machine&, Regs&) { ++breaks; });
  b.m.set_vector(0x1B, FarPtr{0x1000, 0});
  b.boot_polling();
  b.scan({0x1E, 0x9E});  // a key typed before the break is thrown away
  b.scan({0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D});
  EXPECT_EQ(breaks, 1);
  // The zero word stands alone: 0x1E61 from the earlier key is gone.
  EXPECT_EQ(b.buffered(), (std::vector<std::uint16_t>{0x0000}));
  EXPECT_EQ(b.bda8(bios::kBreakFlag) & 0x80, 0x80);
  EXPECT_EQ(b.m.pic().in_service(), 0) << "the keyboard interrupt did not end";
}

TEST(BiosKeyboard, PrintScreenKeyCallsInt05) {
  BiosMachine b;
  int calls = 0;
  // Starts at a value the check below rejects, so a hook that never ran cannot pass for one that
  // found no interrupt in service.
  std::uint8_t in_service = 0xFF;
  b.m.install_code(FarPtr{0x1000, 0}, "prtsc hook", [&](Machine& mm, Regs&) {
    ++calls;
    // Sampled inside the hook, because by the time scan() returns the keyboard interrupt would
    // have ended anyway.
    in_service = mm.pic().in_service();
  });
  b.m.set_vector(0x05, FarPtr{0x1000, 0});
  b.boot_polling();
  // The key sends a fake Shift around its own code. One call in all means that neither the fake
  // Shift nor the release triggers the interrupt again.
  b.scan({0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(in_service, 0) << "keys and ticks must go on while the page prints";
  EXPECT_TRUE(b.buffered().empty());
}

TEST(BiosKeyboardService, PlainFunctionsHideGrayMarksEnhancedKeepThem) {
  for (const std::uint8_t function : {0x00, 0x10}) {
    BiosMachine b;
    b.boot_reading(function);
    // Gray Up, keypad Enter and A. Function 00h turns 0x48E0 into 0x4800 and 0xE00D into 0x1C0D,
    // while 0x1E61 is the same for both functions.
    b.scan({0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0x1C, 0xE0, 0x9C, 0x1E, 0x9E});
    const std::vector<std::uint16_t> plain{0x4800, 0x1C0D, 0x1E61};
    const std::vector<std::uint16_t> enhanced{0x48E0, 0xE00D, 0x1E61};
    EXPECT_EQ(b.keys_read, function == 0 ? plain : enhanced) << "function " << int(function);
    EXPECT_TRUE(b.buffered().empty());
  }
}

TEST(BiosKeyboardService, PollReportsWithZeroFlagAndLeavesKey) {
  BiosMachine b;
  b.boot_polling();
  Regs r;
  r.ax = 0x0100;
  // call() takes the registers by value, so r keeps its input and can be used again for the next
  // poll.
  Regs empty = b.call(0x16, r);
  EXPECT_TRUE(empty.zf());
  EXPECT_EQ(empty.ax, 0x0100);
  b.scan({0xE0, 0x50, 0xE0, 0xD0});
  Regs plain = b.call(0x16, r);
  EXPECT_FALSE(plain.zf());
  EXPECT_EQ(plain.ax, 0x5000);
  r.ax = 0x1100;
  EXPECT_EQ(b.call(0x16, r).ax, 0x50E0);
  // Two polls have seen the same key, and it is still there.
  EXPECT_EQ(b.buffered().size(), 1u);
  r.ax = 0x0200;
  // Alt is pressed and not released, so that both shift-state functions below find it held.
  b.scan({0x38});
  EXPECT_EQ(b.call(0x16, r).al(), bios::kAlt);
  r.ax = 0x1200;
  EXPECT_EQ(b.call(0x16, r).ah(), 0x02) << "left Alt held";
}

}  // namespace
}  // namespace quillbox::platform
