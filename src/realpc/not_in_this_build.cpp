// Kernel routines the handlers compiled here refer to but whose subsystems this build does not
// carry yet (removal of the resident copy needs swapping and the program's vector sets). None of
// their entries is hooked on this build; reaching one is a machine fault with a clear report.
#include "kernel/resident.h"

namespace quillbox::kernel {

void remove_resident_copy(Machine& m, std::uint16_t) { m.stop("QX: removal is not part of this build\r\n"); }

}  // namespace quillbox::kernel
