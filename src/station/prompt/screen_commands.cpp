// CLS and VER.
#include <cstdio>

#include "pc/interrupts.h"
#include "station/prompt/shell.h"

namespace quillbox::station {

namespace {
constexpr std::uint8_t kLastRow = 24;
constexpr std::uint8_t kNormalAttribute = 0x07;
}  // namespace

void clear_screen(Shell& shell) {
  Regs mode;
  mode.set_ah(0x0F);
  shell.m.int_(pc::interrupt::kVideo, mode);
  // Zero columns would make columns - 1 wrap to 255, so 80 stands in; 80 gives a right edge of 79.
  const std::uint8_t columns = mode.ah() == 0 ? 80 : mode.ah();
  const std::uint8_t page = mode.bh();

  Regs scroll;
  scroll.ax = 0x0600;  // AL = 0: blank the whole window
  scroll.set_bh(kNormalAttribute);
  scroll.cx = 0;
  scroll.set_dh(kLastRow);
  scroll.set_dl(static_cast<std::uint8_t>(columns - 1));
  shell.m.int_(pc::interrupt::kVideo, scroll);

  // Scrolling leaves the cursor where it was, and each page has its own, so the page read above is
  // needed.
  Regs home;
  home.set_ah(0x02);
  home.set_bh(page);
  home.dx = 0;
  shell.m.int_(pc::interrupt::kVideo, home);
}

void show_version(Shell& shell) {
  const auto [major, minor] = shell.dos.version();
  char text[32];
  // Two digits for the minor number: 5 and 0 give 5.00.
  std::snprintf(text, sizeof text, "DOS Version %u.%02u", major, minor);
  shell.dos.print_line(text);
}

}  // namespace quillbox::station
