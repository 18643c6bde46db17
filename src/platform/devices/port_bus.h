// The I/O port space of the virtual PC. Each device installs handlers for the ports it decodes
// when it is attached to the machine; a driver may claim further ports, or take one over, later.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace quillbox::platform {

class PortBus {
 public:
  using Read = std::function<std::uint8_t()>;
  using Write = std::function<void(std::uint8_t)>;
  struct Handler {
    Read read;
    Write write;
  };

  // From now on IN and OUT at `port` reach these; an earlier handler of the port is replaced.
  void attach(std::uint16_t port, Read read, Write write) {
    std::uint16_t& slot = slots_[port];
    if (slot == kNobody) {
      slot = static_cast<std::uint16_t>(handlers_.size());
      handlers_.emplace_back();
    }
    handlers_[slot] = Handler{std::move(read), std::move(write)};
  }
  // The handler that decodes `port`: empty functions for a port nobody decodes.
  const Handler& at(std::uint16_t port) const { return handlers_[slots_[port]]; }

 private:
  // For every port number the index of its handler, so each IN and OUT finds its device at once;
  // kNobody's handler is an empty one.
  static constexpr std::uint16_t kNobody = 0;
  std::vector<Handler> handlers_ = std::vector<Handler>(1);
  std::vector<std::uint16_t> slots_ = std::vector<std::uint16_t>(0x10000, kNobody);
};

}  // namespace quillbox::platform
