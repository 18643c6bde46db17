#include "platform/assembly/pc.h"

#include "platform/bios/bios.h"

namespace quillbox::platform {

Pc::Pc(MachineSettings settings, dos::ProgramRegistry programs)
    : programs_(std::move(programs)),
      machine_(std::make_unique<Machine>(std::move(settings))),
      dos_(std::make_unique<dos::Dos>(*machine_, programs_)) {}

// The machine goes first: its contexts unwind through DOS code, which must still be there.
Pc::~Pc() { machine_.reset(); }

// The drivers go in after the BIOS, which leaves their vectors empty.
void Pc::install_drivers() {
  const MachineSettings& s = machine_->settings();
  if (s.ems_pages > 0) {
    ems_ = std::make_unique<EmsDriver>(*machine_, s.ems_pages);
    // The driver's own header, at the start of its segment, goes into DOS's device chain.
    dos_->register_device(
        dos::CharacterDevice{kEmsDeviceName, nullptr, nullptr, nullptr, nullptr, 0, FarPtr{kEmsDriverSegment, 0}});
  }
  if (s.mouse) mouse_ = std::make_unique<MouseDriver>(*machine_);
}

void Pc::boot(const std::string& shell_name) {
  bios::install(*machine_);
  dos_->install();
  install_drivers();
  machine_->power_on([this, shell_name]() -> FiberId {
    // A permanent shell cannot really end: like DOS reloading its command interpreter, a new one
    // starts whenever it does (a swap failure may end it). EXIT at its prompt switches the machine
    // off instead.
    dos_->run_first_process(shell_name, kPrimaryShellTail);
    const dos::BuiltinProgram* shell = programs_.find(shell_name);
    while (shell != nullptr && shell->permanent) dos_->run_first_process(shell_name, {});
    machine_->sti();
    for (;;) machine_->halt();
  });
}

}  // namespace quillbox::platform
