// The pop-up's window alone: the cells of the PC's screen that differ from the screen it came up
// over (the form or the reader, its frame, shadow and notices), drawn in a terminal of about its
// own size, such as a floating window of a terminal multiplexer.
#pragma once

#include <string>

#include "station/terminal/input/host_terminal.h"
#include "station/terminal/views/terminal_screen.h"

namespace quillbox::station {

struct WindowRegion {
  int top = 0, left = 0, rows = 0, columns = 0;  // 0-based, on the PC's screen
  bool empty() const { return rows == 0 || columns == 0; }
  friend bool operator==(const WindowRegion&, const WindowRegion&) = default;
};

// The smallest rectangle that holds every cell where `now` differs from `under`: the form, or the
// reader, which is wider and shorter.
WindowRegion window_region(const ScreenImage& under, const ScreenImage& now);

// The bytes that draw `region` of `screen` in a terminal of `size`: the whole terminal cleared,
// the region centred (its top-left part where the terminal is smaller), a cell as it is `under`
// the window (beside a shadow's corner) left blank, the cursor where the PC's is when it lies
// inside the region and visible, hidden otherwise. `footer` goes on the row under the window
// when the terminal has one. The colours as `depth` allows.
std::string render_window(const ScreenImage& screen, const ScreenImage& under, const WindowRegion& region,
                          TerminalSize size, const std::string& footer = "", ColourDepth depth = ColourDepth::Ansi16);

}  // namespace quillbox::station
