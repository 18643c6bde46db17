// Bytes read ahead from an open host file, so a program that reads a file a few bytes at a time
// costs one host read a block instead of one a read.
//
// A block answers a read only when it holds every byte asked for, as the host gave them, and
// only under the stamp it was read under: the same timer tick, and no file written, created,
// emptied or locked through this DOS and no drive fault set since. A read that reaches the
// block's end or beyond always goes to the host, so what another station appended to a message
// file after the block was read is never hidden; a host program that rewrites bytes the block
// already holds is seen from the next tick on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace quillbox::platform::dos {

struct ReadStamp {
  std::uint64_t tick = 0;
  std::uint64_t changes = 0;
  bool operator==(const ReadStamp&) const = default;
};

class ReadAhead {
 public:
  static constexpr std::size_t kBlock = 8192;

  // Whether a read of `count` bytes is worth a block: a larger one reads straight into its buffer.
  static bool worth_it(std::size_t count) { return count < kBlock; }

  // Copies the bytes at `at` into `out` when the block holds all of them under `now`.
  bool answer(std::uint32_t at, std::span<std::uint8_t> out, ReadStamp now) const {
    if (held_ == 0 || now != stamp_ || at < at_ || at - at_ >= held_ || out.size() > held_ - (at - at_)) return false;
    std::memcpy(out.data(), bytes_.data() + (at - at_), out.size());
    return true;
  }
  // Where the host reads the next block to.
  std::span<std::uint8_t> block() {
    bytes_.resize(kBlock);
    held_ = 0;
    return bytes_;
  }
  // The host gave `got` bytes from `at` into block(); the first `out.size()` of them (or fewer)
  // go to `out`. Gives how many went.
  std::size_t filled(std::uint32_t at, std::size_t got, ReadStamp now, std::span<std::uint8_t> out) {
    at_ = at;
    held_ = got;
    stamp_ = now;
    const std::size_t n = std::min(got, out.size());
    std::memcpy(out.data(), bytes_.data(), n);
    return n;
  }
  void drop() { held_ = 0; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t at_ = 0;
  std::size_t held_ = 0;
  ReadStamp stamp_;
};

}  // namespace quillbox::platform::dos
