// The message program as its routines see it: the machine, the data segment map, the console and
// the kernel, bundled so that every routine can be handed one value. It holds no state of its own:
// everything that changes lives in the data segment.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "kernel/kernel.h"
#include "platform/dos/programs.h"
#include "platform/machine.h"
#include "startup/program_data.h"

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
};

// Thrown by end the pop-up: it unwinds the pop-up to the main loop, which sleeps again.
struct EndPopup {};

// ---- entry points the subsystems offer one another ----
// Pop-up (src/popup/): the single common exit of every pop-up. Does not return.
[[noreturn]] void end_the_popup(Program& p);
// Attribute rule: a colour pair to an attribute byte.
std::uint8_t attribute_rule(int foreground, int background);

// Composition (src/compose/): draws the form and runs it until the pop-up ends. Does not return.
[[noreturn]] void show_the_form(Program& p);
// Repaints every form value in its place and colours.
void repaint_form_values(Program& p);
// Gives every form value its reset value.
void reset_form_values(Program& p);

// Delivery (src/delivery/): sends the composed message and ends the pop-up. Does not return.
[[noreturn]] void send_the_message(Program& p);

// Reading and housekeeping (src/reader/).
void run_message_reader(Program& p);  // returns only after the end of the file, with the end request set
void erase_own_messages(Program& p);
void print_own_messages(Program& p);  // returns at the end of the file; a key or failure ends the pop-up

// Start-up (src/startup/): adds "QX" to the programs DOS can start.
void register_message_program(platform::dos::ProgramRegistry& programs);

}  // namespace quillbox::program
