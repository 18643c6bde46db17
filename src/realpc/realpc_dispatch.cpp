// The resident kernel on a real PC: the kernel's handlers for the interrupt entry stubs, and the
// pop-up the handlers start. The pop-up shows the form's frame and fixed texts over the
// interrupted screen until Esc; the program that fills the form in is not part of this build.
#include "realpc/resident_kernel.h"

#include "compose/form_layout.h"
#include "kernel/resident.h"
#include "kernel/sleeping_handlers.h"

namespace quillbox::realpc {

using platform::FarPtr;
using platform::Regs;

constinit std::uint16_t kernel_records = 0;

void timer_entry(platform::Machine& m, Regs& r) { kernel::timer_handler(m, kernel_records, r); }
void keyboard_entry(platform::Machine& m, Regs& r) { kernel::keyboard_handler(m, kernel_records, r); }
void disk_entry(platform::Machine& m, Regs& r) { kernel::disk_handler(m, kernel_records, r); }
void idle_entry(platform::Machine& m, Regs& r) { kernel::idle_handler(m, kernel_records, r); }

namespace {

constexpr std::uint8_t kKeyboardService = 0x16;
constexpr std::uint8_t kEscCharacter = 27;
constexpr std::uint8_t kFrameAttribute = 0x1F;
constexpr std::uint8_t kTextAttribute = 0x1E;
constexpr int kColumns = 80;
constexpr std::uint8_t kTopLeft = 0xC9, kTopRight = 0xBB, kBottomLeft = 0xC8, kBottomRight = 0xBC;
constexpr std::uint8_t kHorizontal = 0xCD, kVertical = 0xBA;
constexpr int kTitleColumn = 2;  // the title stands this far right of the top-left corner

class TextPage {
 public:
  explicit TextPage(const kernel::KernelState& s) : segment_(s.video_segment()), start_(s.page_start()) {}
  // Row and column from 1, as the console counts them.
  void put(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    const auto at = static_cast<std::uint16_t>(start_ + 2 * ((row - 1) * kColumns + (column - 1)));
    platform::real_pc().memory().write16(segment_, at, static_cast<std::uint16_t>(character | (attribute << 8)));
  }
  void text(int row, int column, std::string_view s, std::uint8_t attribute) {
    for (char c : s) put(row, column++, static_cast<std::uint8_t>(c), attribute);
  }

 private:
  std::uint16_t segment_;
  std::uint16_t start_;
};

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
  for (int row = kFirstLayoutRow; row <= kLastLayoutRow && row < kWindowBottom; ++row)
    page.text(row, kWindowLeft + 2, kLayoutTable[static_cast<std::size_t>(row - kFirstLayoutRow)], kTextAttribute);
  page.text(kHintPosition.row, kHintPosition.column, kHintLine, kTextAttribute);
}

void wait_for_esc(platform::Machine& m) {
  for (;;) {
    Regs r;
    r.set_ah(0x00);
    m.int_(kKeyboardService, r);
    if (r.al() == kEscCharacter) return;
  }
}

}  // namespace

void show_popup(platform::Machine& m, std::uint16_t psp) {
  kernel::KernelState s(m.memory(), psp);
  kernel::record_interrupted_video(m, s);
  kernel::record_display_from_bios_data(m, s);
  kernel::save_screen(m, s);
  draw_form_frame(s);
  wait_for_esc(m);
  kernel::restore_screen(m, s);
}

}  // namespace quillbox::realpc

namespace quillbox::kernel {

// The kernel's pop-up on this build: the handlers' decision to pop up, the screen kept and put
// back, and the interrupted program resumed with the settle time the kernel keeps after a pop-up.
void pop_up(Machine& m, std::uint16_t psp, Regs& r) {
  (void)r;
  KernelState s(m.memory(), psp);
  m.cli();
  s.set_popup_active(true);
  s.set_retry_count(0);
  m.sti();
  realpc::show_popup(m, psp);
  if (s.hot_key_popup()) clear_shift_state(m.memory());
  m.cli();
  s.set_hot_key_popup(false);
  s.set_busy_popup(false);
  s.set_idle_popup(false);
  s.set_popup_reason(0);
  s.set_settle_countdown(1);
  m.sti();
  s.set_popup_active(false);
}

}  // namespace quillbox::kernel
