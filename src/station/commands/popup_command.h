// "quillbox popup": the pop-up over whatever the terminal shows, for a floating window of a
// terminal multiplexer. It runs the program on a headless station of the user's own (the same
// C:, its lock and QX.CFG, so it is refused while the interactive station runs), presses the hot
// key at once and shows only the pop-up's window in this terminal, keys going to it; it ends
// when the pop-up ends.
#pragma once

#include <string>
#include <vector>

namespace quillbox::station {

int run_popup_command(const std::vector<std::string>& words);
std::string popup_command_help();

}  // namespace quillbox::station
