// Tells whether what the PC shows may have changed since the last look: the text memory of both
// adapters and the BIOS's video fields (mode, page, cursor), compared with a copy. Cheaper than
// capturing the screen cell by cell, so the station looks at every tick and captures only when
// something changed.
#pragma once

#include <array>
#include <cstdint>

#include "pc/bios_data_area.h"
#include "platform/machine.h"

namespace quillbox::station {

class ScreenWatch {
 public:
  // True at the first look and whenever anything watched differs from the last look.
  bool changed(const platform::Machine& m);

 private:
  // From the video mode to the CGA palette, and the text memory of either adapter.
  static constexpr std::uint32_t kVideoFieldsStart = platform::FarPtr{pc::bios_data::kDataSegment, pc::bios_data::kVideoMode}.linear();
  static constexpr std::uint32_t kVideoFieldsEnd = platform::FarPtr{pc::bios_data::kDataSegment, pc::bios_data::kCrtPalette + 1}.linear();
  static constexpr std::uint32_t kMonoTextStart = platform::FarPtr{platform::kMonoTextSegment, 0}.linear();
  static constexpr std::uint32_t kMonoTextEnd = kMonoTextStart + 0x1000;
  static constexpr std::uint32_t kColourTextStart = platform::FarPtr{platform::kColourTextSegment, 0}.linear();
  static constexpr std::uint32_t kColourTextEnd = kColourTextStart + 0x4000;
  static constexpr std::size_t kWatched =
      (kVideoFieldsEnd - kVideoFieldsStart) + (kMonoTextEnd - kMonoTextStart) + (kColourTextEnd - kColourTextStart);

  std::array<std::uint8_t, kWatched> seen_{};
  bool looked_ = false;
};

}  // namespace quillbox::station
