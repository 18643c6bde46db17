// The resident kernel's interface to the program: the seven operations. Each takes references
// to the program's own variables in its data segment and writes its results back into them.
// Operations are called in the program's own context, never from an interrupt.
#pragma once

#include <cstdint>
#include <functional>

#include "console/variables.h"
#include "platform/dos/services/programs.h"
#include "platform/machine.h"

namespace quillbox::kernel {

using console::StringVar;
using console::WordVar;
using platform::Machine;

// Status codes written into a status argument.
// The kernel's own interrupt: a resident copy answers on it (check resident, removal).
constexpr std::uint8_t kKernelInterrupt = 0x66;

constexpr std::int16_t kStatusOk = 0;
constexpr std::int16_t kStatusBusyPopup = 1;       // sleep: DOS busy; check resident: copy resident
constexpr std::int16_t kStatusResizeRefused = 2;
constexpr std::int16_t kStatusKeepReturned = 3;
constexpr std::int16_t kStatusNoHotKey = 8;
constexpr std::int16_t kStatusNoExpandedMemory = 9;
constexpr std::int16_t kStatusNoSwapFile = 10;
constexpr std::int16_t kStatusSwapPathTooLong = 11;
constexpr std::int16_t kStatusStartupNotRun = 14;
constexpr std::int16_t kStatusAfterInstallation = -1;

// What the kernel's start-up hands to the program's start-up.
struct ProgramEntry {
  std::uint16_t kernel_psp;       // the kernel's own process segment
  std::uint16_t psp_copy;         // the process header copy directly in front of the program's code
  std::uint16_t data_segment;     // the program's 64 KB data segment, also its stack segment
  std::uint16_t transfer_buffer;  // a far block of 60,002 bytes in the image, below the data segment
};

class Kernel {
 public:
  // The program's handle on its kernel; `kernel_psp` names the kernel whose state is used.
  Kernel(Machine& m, std::uint16_t kernel_psp);

  void check_resident(const StringVar& name, std::int16_t id, WordVar status);
  void prepare_expanded_memory_swapping(WordVar status);
  void prepare_disk_swapping(const StringVar& path, WordVar status);
  void set_swap_file_prefix(const StringVar& text);
  void sleep(WordVar scan, WordVar shift, WordVar status);
  void cursor_query(WordVar page, WordVar row, WordVar column, WordVar start_line, WordVar end_line);
  void restore_interrupted_screen();

 private:
  Machine& m_;
  std::uint16_t kernel_psp_;
};

// The loaded image of a program built on the kernel: DOS starts the kernel's start-up, which
// examines the machine and then runs `program_start` in the program's context.
using ProgramStart = std::function<void(Machine&, const ProgramEntry&)>;
platform::dos::BuiltinProgram resident_program_image(std::string name, ProgramStart program_start);

}  // namespace quillbox::kernel
