// The program's one-time start-up: from the first trap routine to the first sleep call.
#pragma once

#include "kernel/kernel.h"

namespace quillbox::program {

struct Program;

// Fixed values set at the very start.
constexpr std::string_view kConfigurationFileName = "\\qx.cfg";
constexpr std::string_view kProductName = "Quillbox";
constexpr std::string_view kVersion = "1.22";
constexpr std::string_view kSubtitle = "PopUp LAN Message System";
constexpr std::string_view kMakerName = "Vennard";
constexpr std::int16_t kResidentId = 323;
constexpr std::string_view kSwapFilePrefix = "QX";
constexpr std::string_view kAlreadyResidentTail = " is already memory resident!";
constexpr std::string_view kDiskSwappingError = "Error initializing Disk-Swapping";

// Steps 1 to 12. Ends with end the pop-up (the first sleep call follows in the main loop), or
// ends the program on a resident copy or a missing or bad configuration file.
[[noreturn]] void start_up(Program& p, const kernel::ProgramEntry& entry);

// The whole life of the program: start-up, then the main loop.
[[noreturn]] void run_message_program(Program& p, const kernel::ProgramEntry& entry);

}  // namespace quillbox::program
