// The attribute rule: a colour pair to an attribute byte.
#pragma once

#include <cstdint>

namespace quillbox::program {

std::uint8_t attribute_rule(int foreground, int background);

}  // namespace quillbox::program
