// The message program as its routines see it: the machine, the data segment map, the console and
// the kernel, bundled so that every routine can be handed one value. It holds no state of its own:
// everything that changes lives in the data segment.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "kernel/kernel.h"
#include "platform/dos/services/programs.h"
#include "platform/machine.h"
#include "core/program_data.h"

namespace quillbox::program {

using platform::Machine;

struct Program {
  Program(Machine& machine, const kernel::ProgramEntry& entry)
      : m(machine),
        data(machine.memory(), entry.data_segment),
        console(machine, data.console_state()),
        kernel(machine, entry.kernel_psp) {}

  Machine& m;
  ProgramData data;
  console::Console console;
  kernel::Kernel kernel;
};

// The trap routines, by the number the console keeps as the armed one.
enum class Trap : std::uint16_t {
  Error = 1,
  MissingConfiguration = 2,
  BadConfiguration = 3,
  PopupEnding = 4,
  OwnMessageFile = 5,
  RecipientFile = 6,
  // A configuration that reads well but names what cannot work: the bad-configuration screen
  // with the failure's text on the line after it.
  RefusedConfiguration = 7,
};

}  // namespace quillbox::program
