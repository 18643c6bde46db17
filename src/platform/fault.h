// A machine fault: something a real PC would have crashed or hung on. It stops the machine with a
// report instead of carrying on with undefined state.
#pragma once

#include <stdexcept>
#include <string>

namespace quillbox::platform {

class MachineFault : public std::runtime_error {
 public:
  explicit MachineFault(const std::string& report) : std::runtime_error("machine stopped: " + report) {}
};

[[noreturn]] void machine_fault(const std::string& report);

// Formats a number as upper-case hex of the given width: hex(0x21, 2) == "21".
std::string hex(unsigned value, int width);

}  // namespace quillbox::platform
