// The failure traps: the armed routine that takes over when a console service fails, and the
// dispatcher that runs it. Start-up traps end the program; the others end the pop-up.
#pragma once

#include <string_view>

#include "core/popup_exit.h"
#include "core/program.h"
#include "platform/function_ref.h"

namespace quillbox::program {

// Arms `routine`; it replaces the one armed before and stays armed until another is.
void arm(Program& p, Trap routine);

// How a guarded stretch ended.
enum class StretchEnd { Completed, PopupEnded };

// Runs `stretch`: the one catch point of the program's non-local exits. A console failure in it
// abandons it and runs the armed trap routine; an ended pop-up (from the stretch or from the
// trap routine) returns here too, as PopupEnded. A trap routine that ends the program does not
// return.
StretchEnd run_guarded(Program& p, platform::FunctionRef<void()> stretch);

// The screen the configuration traps show: `first_line_tail` follows the file name on row 1.
void show_configuration_screen(Program& p, std::string_view first_line_tail);

// Fails into the refused-configuration trap: the bad-configuration screen with `reason` on the
// line after it, a key, the end of the program. For a configuration that reads well but names
// what cannot work.
[[noreturn]] void refuse_configuration(Program& p, std::string_view reason);

// Polls until a key comes and uses it up.
void wait_for_a_key(Program& p);

}  // namespace quillbox::program
