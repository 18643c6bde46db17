// The pop-up's window cut out of the PC's screen: the cells that differ from the screen under it,
// drawn alone and centred, a corner that the window leaves as it was drawn blank.
#include <gtest/gtest.h>

#include "station/terminal/views/popup_window.h"

namespace quillbox::station {
namespace {

TEST(PopupWindow, TheChangedCellsAloneCentredInTheTerminal) {
  ScreenImage under;
  for (auto& cell : under.cells) cell = Cell{'.', 0x07};
  ScreenImage now = under;
  now.at(5, 10) = Cell{'A', 0x1F};
  now.at(5, 11) = Cell{'B', 0x1F};
  now.at(6, 11) = Cell{'C', 0x1F};  // (6, 10) is left as it was, as a shadow's corner is
  const WindowRegion region = window_region(under, now);
  EXPECT_EQ(region, (WindowRegion{5, 10, 2, 2}));
  EXPECT_TRUE(window_region(under, under).empty());

  struct Case {
    int cursor_row, cursor_column;
    std::string cursor;  // what ends the bytes
  } cases[] = {{6, 11, "\x1b[3;4H\x1b[?25h"}, {0, 0, "\x1b[0m\x1b[4;3H2 wa"}};
  for (const auto& c : cases) {
    now.cursor_row = c.cursor_row;
    now.cursor_column = c.cursor_column;
    const std::string bytes = render_window(now, under, region, TerminalSize{4, 6}, "2 waiting, more");
    SCOPED_TRACE(bytes);
    EXPECT_LT(bytes.find("\x1b[2J"), bytes.find("\x1b[2;3H")) << "the terminal cleared first";
    EXPECT_NE(bytes.find("\x1b[2;3H\x1b[0;97;44mAB"), std::string::npos) << "row 1 at the centre, white on blue";
    EXPECT_NE(bytes.find("\x1b[3;3H\x1b[0m \x1b[0;97;44mC"), std::string::npos) << "the corner blank";
    EXPECT_EQ(bytes.find('.'), std::string::npos) << "nothing of the screen under the window";
    EXPECT_NE(bytes.find("\x1b[0m\x1b[4;3H2 wa"), std::string::npos) << "the footer under it";
    EXPECT_EQ(bytes.find("2 wai"), std::string::npos) << "cut at the terminal's edge";
    EXPECT_EQ(bytes.substr(bytes.size() - c.cursor.size()), c.cursor);
  }
}

}  // namespace
}  // namespace quillbox::station
