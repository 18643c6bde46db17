// A console failure on this build: the report on the screen and the machine stopped. The trap
// dispatcher that turns failures into the armed trap routine belongs to the program, which this
// build does not carry yet.
#include "console/console.h"

namespace quillbox::console {

void Console::fail(const std::string& why) { m_.stop(why.c_str()); }

}  // namespace quillbox::console
