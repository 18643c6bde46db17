// A run of console calls whose screen the virtual PC and a real PC must draw alike: colours,
// printing with line ends and wrapping, scrolling of the text window, tabs, numbers, cursor
// placement; then a file written, read back item by item and shown. Compiled into the host's
// tests and into CONCHK.EXE for DOS.
#pragma once

#include <string_view>

#include "console/console.h"
#include "core/program_data.h"

namespace quillbox::realpc_test {

inline constexpr char kScenarioFile[] = "CONCHK.TXT";

void draw_console_scenario(console::Console& c);
void write_and_show_console_file(console::Console& c);
// A stretch that fails half-way (a cursor off the screen): its first text shows, the rest never
// runs. The caller catches the failure and shows its report with show_failure.
void failing_stretch(console::Console& c);
void show_failure(console::Console& c, std::string_view report);
// The direct video writers of the support routines over the console's screen: boxes in every
// frame style and text straight into screen memory, on page 0 (`data` is a zeroed data segment).
void draw_support_scenario(platform::Machine& m, const program::ProgramData& data);

}  // namespace quillbox::realpc_test
