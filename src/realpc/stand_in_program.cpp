// The program QX.EXE runs until the real one takes its place: it prepares swapping as the
// program's start-up does, sleeps in the kernel, and at each pop-up shows the form's frame and
// fixed texts over the interrupted screen until Esc.
#include <string_view>

#include "compose/form_layout.h"
#include "kernel/kernel.h"
#include "kernel/kernel_state.h"
#include "kernel/machine_calls.h"
#include "realpc/data_segment.h"
#include "realpc/program_unit.h"

namespace quillbox::realpc {

namespace {

using platform::FarPtr;
using platform::Regs;

// Bit 3 of the BIOS shift state, the Alt key; kShiftMaskAlt in the real start-up has the same
// value.
constexpr std::uint16_t kAltShiftValue = 0x0008;
constexpr std::uint8_t kScanQ = 0x10;
constexpr std::int16_t kResidentId = 0x5158;  // "QX"
constexpr std::uint8_t kNameCapacity = 16;
constexpr std::uint8_t kKeyboardService = 0x16;
constexpr std::uint8_t kEscCharacter = 27;
constexpr std::uint8_t kFrameAttribute = 0x1F;
constexpr std::uint8_t kTextAttribute = 0x1E;
constexpr int kColumns = 80;
// Double-line box characters of code page 437, the PC's built-in character set.
constexpr std::uint8_t kTopLeft = 0xC9, kTopRight = 0xBB, kBottomLeft = 0xC8, kBottomRight = 0xBC;
constexpr std::uint8_t kHorizontal = 0xCD, kVertical = 0xBA;
constexpr int kTitleColumn = 2;  // the title stands this far right of the top-left corner

// The program's variables, in its data segment.
struct Variables {
  std::uint16_t scan, shift, status;
  // One byte longer than the capacity given to StringVar, just as swap_directory has one byte for
  // capacity 0. Change the array and the capacity together.
  std::uint8_t name[kNameCapacity + 1];
  std::uint8_t swap_directory[1];
};
Variables variables;

// Writes character cells straight into video memory, so the cursor doesn't move. Segment and page
// start are copied at construction, so an object serves only the pop-up it was built for.
class TextPage {
 public:
  explicit TextPage(const kernel::KernelState& s) : segment_(s.video_segment()), start_(s.page_start()) {}
  // Row and column from 1, as the console counts them.
  void put(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    // Each cell takes two bytes: row 2, column 3 lies 2 * (80 + 2) = 164 bytes past the page
    // start. Nothing checks the range, so callers must stay on the screen.
    const auto at = static_cast<std::uint16_t>(start_ + 2 * ((row - 1) * kColumns + (column - 1)));
    // The character goes in the low byte and the attribute in the high byte: 0xC9 with 0x1F
    // becomes 0x1FC9.
    platform::real_pc().memory().write16(segment_, at, static_cast<std::uint16_t>(character | (attribute << 8)));
  }
  void text(int row, int column, std::string_view s, std::uint8_t attribute) {
    for (char c : s) put(row, column++, static_cast<std::uint8_t>(c), attribute);
  }

 private:
  std::uint16_t segment_;
  std::uint16_t start_;
};

// Paints from back to front: border and blanks first, then the title over the top border, the
// layout rows and the hint. Later writes replace earlier ones, so the frame loop must come first.
void draw_form_frame(const kernel::KernelState& s) {
  using namespace compose;
  TextPage page(s);
  for (int row = kWindowTop; row <= kWindowBottom; ++row) {
    const bool top = row == kWindowTop, bottom = row == kWindowBottom;
    for (int column = kWindowLeft; column <= kWindowRight; ++column) {
      const bool left = column == kWindowLeft, right = column == kWindowRight;
      std::uint8_t c = ' ';
      if (top || bottom) c = left ? (top ? kTopLeft : kBottomLeft) : right ? (top ? kTopRight : kBottomRight) : kHorizontal;
      else if (left || right) c = kVertical;
      page.put(row, column, c, kFrameAttribute);
    }
  }
  page.text(kWindowTop, kWindowLeft + kTitleColumn, kWindowTitle, kFrameAttribute);
  // The second condition keeps a long layout table from overwriting the bottom border.
  for (int row = kFirstLayoutRow; row <= kLastLayoutRow && row < kWindowBottom; ++row)
    page.text(row, kWindowLeft + 2, kLayoutTable[static_cast<std::size_t>(row - kFirstLayoutRow)], kTextAttribute);
  page.text(kHintPosition.row, kHintPosition.column, kHintLine, kTextAttribute);
}

// Service 0 of the BIOS keyboard interrupt waits for a key and takes it out of the buffer, so keys
// other than Esc are swallowed here and don't reach the interrupted program.
void wait_for_esc(platform::Machine& m) {
  for (;;) {
    Regs r;
    r.set_ah(0x00);
    m.int_(kKeyboardService, r);
    if (r.al() == kEscCharacter) return;
  }
}

// DOS prints up to a dollar sign, so the text must end in one and can't show one.
void say(platform::Machine& m, const char* dollar_text) { kernel::dos_print(m, near_far(dollar_text)); }

}  // namespace

void run_program(platform::Machine& m, const kernel::ProgramEntry& entry) {
  platform::Memory& mem = m.memory();
  console::WordVar scan(mem, near_far(&variables.scan)), shift(mem, near_far(&variables.shift)),
      status(mem, near_far(&variables.status));
  console::StringVar name(mem, near_far(variables.name), kNameCapacity);
  const console::StringVar swap_directory(mem, near_far(variables.swap_directory), 0);
  kernel::Kernel kernel(m, entry.kernel_psp);
  name.set("QX");
  kernel.check_resident(name, kResidentId, status);
  if (status.get() != kernel::kStatusOk) {
    say(m, "QX is already resident.\r\n$");
    return;
  }
  kernel.prepare_expanded_memory_swapping(status);
  // The disk is tried only when expanded memory fails. A failure here isn't reported, and the
  // status is set back to OK before the first sleep.
  if (status.get() != kernel::kStatusOk) kernel.prepare_disk_swapping(swap_directory, status);
  say(m, "Quillbox kernel resident. Hot key: ALT/Q\r\n$");
  scan.set(kScanQ);
  shift.set(kAltShiftValue);
  status.set(kernel::kStatusOk);
  for (;;) {
    kernel.sleep(scan, shift, status);
    // A busy pop-up still shows the form; any other status but OK ends the program.
    if (status.get() != kernel::kStatusOk && status.get() != kernel::kStatusBusyPopup) {
      say(m, "QX could not go resident.\r\n$");
      return;
    }
    const kernel::KernelState s(mem, entry.kernel_psp);
    draw_form_frame(s);
    wait_for_esc(m);
    // Sleep writes into its arguments, so the hot key and status must be set again before the next
    // round.
    scan.set(kScanQ);
    shift.set(kAltShiftValue);
    status.set(kernel::kStatusOk);
  }
}

}  // namespace quillbox::realpc
