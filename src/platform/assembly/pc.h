// The assembled PC: a machine with its BIOS, DOS and drivers, booting into a first program.
#pragma once

#include <memory>
#include <string>

#include "platform/dos/services/dos.h"
#include "platform/dos/services/programs.h"
#include "platform/ems/ems_driver.h"
#include "platform/machine.h"
#include "platform/mouse/mouse_driver.h"

namespace quillbox::platform {

class Pc {
 public:
  Pc(MachineSettings settings, dos::ProgramRegistry programs);
  ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  Machine& machine() { return *machine_; }
  dos::Dos& dos() { return *dos_; }
  const dos::ProgramRegistry& programs() const { return programs_; }
  EmsDriver* ems() { return ems_.get(); }  // nullptr without expanded memory

  // Installs the BIOS and DOS and powers on a context that runs `shell_name` as the first
  // process. If it ever ends, the machine idles for ever. machine().run_until_idle() then
  // brings the shell to its first wait.
  void boot(const std::string& shell_name = "COMMAND");
  // The command tail the first start of the shell gets ("/P": permanent, runs AUTOEXEC.BAT).
  static constexpr const char* kPrimaryShellTail = " /P";

 private:
  void install_drivers();

  dos::ProgramRegistry programs_;
  std::unique_ptr<Machine> machine_;
  std::unique_ptr<dos::Dos> dos_;
  std::unique_ptr<EmsDriver> ems_;
  std::unique_ptr<MouseDriver> mouse_;
};

}  // namespace quillbox::platform
