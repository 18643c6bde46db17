#include "platform/pc.h"

#include "platform/bios/bios.h"

namespace quillbox::platform {

Pc::Pc(MachineSettings settings, dos::ProgramRegistry programs)
    : programs_(std::move(programs)),
      machine_(std::make_unique<Machine>(std::move(settings))),
      dos_(std::make_unique<dos::Dos>(*machine_, programs_)) {}

// The machine goes first: its contexts unwind through DOS code, which must still be there.
Pc::~Pc() { machine_.reset(); }

void Pc::boot(const std::string& shell_name) {
  bios::install(*machine_);
  dos_->install();
  machine_->power_on([this, shell_name]() -> FiberId {
    dos_->run_first_process(shell_name);
    machine_->sti();
    for (;;) machine_->halt();
  });
}

}  // namespace quillbox::platform
