// The real PC's machine fault: the report through the BIOS's teletype, then the processor stops.
#include "platform/machine.h"

#include "pc/interrupts.h"

namespace quillbox::platform {

void Machine::stop(const char* report) {
  for (const char* c = report; *c != '\0'; ++c) {
    Regs r;
    r.set_ah(0x0E);
    r.set_al(static_cast<std::uint8_t>(*c));
    int_(pc::interrupt::kVideo, r);
  }
  // CLI keeps maskable interrupts from ending the HLT; the loop halts again after an NMI.
  for (;;) asm volatile("cli\n\thlt");
}

}  // namespace quillbox::platform
