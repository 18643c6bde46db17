// The two-tone signal of a busy pop-up, straight to the timer and speaker ports: DOS may not be
// called in such a pop-up, and nothing else is safe to wait on.
#pragma once

namespace quillbox::program {

struct Program;

constexpr int kBusySignalCount = 2000;  // length of each tone, a counting loop

void sound_busy_signal(Program& p);

}  // namespace quillbox::program
