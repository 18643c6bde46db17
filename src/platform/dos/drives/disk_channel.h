// The path from the BIOS disk service to the host's file system. DOS's file system posts the host
// operation a request needs and calls INT 13h; the BIOS disk service runs it and returns its
// status in AH. So every file access passes through INT 13h, where resident programs see it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace quillbox::platform {

// BIOS disk status codes (INT 13h AH on return).
constexpr std::uint8_t kDiskOk = 0x00;
constexpr std::uint8_t kDiskWriteProtected = 0x03;
constexpr std::uint8_t kDiskSectorNotFound = 0x04;
constexpr std::uint8_t kDiskNotReady = 0xAA;
constexpr std::uint8_t kDiskTimeout = 0x80;

// INT 13h functions that carry a posted host transfer.
constexpr std::uint8_t kDiskReadFunction = 0x02;
constexpr std::uint8_t kDiskWriteFunction = 0x03;

class DiskChannel {
 public:
  using Transfer = std::function<std::uint8_t()>;  // runs the host operation, returns a disk status

  void post(Transfer t) { posted_ = std::move(t); }
  bool has_posted() const { return static_cast<bool>(posted_); }
  // Runs and clears the posted transfer. No transfer posted is a sector the controller cannot find.
  std::uint8_t run_posted() {
    if (!posted_) return kDiskSectorNotFound;
    Transfer t = std::move(posted_);
    posted_ = nullptr;
    return t();
  }
  std::uint64_t transfers() const { return count_; }
  void count() { ++count_; }

 private:
  Transfer posted_;
  std::uint64_t count_ = 0;
};

}  // namespace quillbox::platform
