// A run of console calls whose screen the virtual PC and a real PC must draw alike: colours,
// printing with line ends and wrapping, scrolling of the text window, tabs, numbers, cursor
// placement. Compiled into the host's tests and into CONCHK.EXE for DOS.
#pragma once

#include "console/console.h"

namespace quillbox::realpc_test {

void draw_console_scenario(console::Console& c);

}  // namespace quillbox::realpc_test
