// "QX": the message program as DOS starts it, built on the resident kernel.
#include "startup/message_program.h"

#include "core/program.h"
#include "startup/startup_sequence.h"

namespace quillbox::program {

void register_message_program(platform::dos::ProgramRegistry& programs) {
  programs.add(kernel::resident_program_image("QX", [](Machine& m, const kernel::ProgramEntry& entry) {
    Program p(m, entry);
    run_message_program(p, entry);
  }));
}

}  // namespace quillbox::program
