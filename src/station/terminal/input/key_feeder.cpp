/*
 * Holds typed keys in a queue and passes them to the machine one at a time, each only after the
 * previous one was taken.
 */
#include "station/terminal/input/key_feeder.h"

#include "pc/bios_data_area.h"

namespace quillbox::station {

bool pc_took_its_keys(platform::Machine& m) {
  namespace bios = pc::bios_data;
  const auto& mem = m.memory();
  return m.keyboard().idle() &&
         mem.read16(bios::kDataSegment, bios::kKeyBufferHead) == mem.read16(bios::kDataSegment, bios::kKeyBufferTail);
}

bool KeyFeeder::add(platform::ScanCodes codes) {
  if (codes.empty()) return true;
  if (keys_.size() >= kMostWaitingKeys) return false;
  keys_.push_back(std::move(codes));
  return true;
}

void KeyFeeder::feed(platform::Machine& m, std::size_t most) {
  for (std::size_t fed = 0; fed < most && !keys_.empty() && !m.powered_off() && pc_took_its_keys(m); ++fed) {
    m.push_scan_codes(keys_.front());
    keys_.pop_front();
    // The program needs this run to read the key; without it the next check would still find the
    // key waiting.
    m.run_until_idle();
  }
}

}  // namespace quillbox::station
