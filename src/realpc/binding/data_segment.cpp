/*
 * Reads DS and builds real-mode addresses of near data from it.
 */
#include "realpc/binding/data_segment.h"

namespace quillbox::realpc {

std::uint16_t data_segment() {
  std::uint16_t ds;
  asm("movw %%ds, %0" : "=r"(ds));
  return ds;
}

std::uint16_t segment_of(const void* near_data) {
  // Dropping four bits turns bytes into paragraphs: DS 2000h and offset 1230h give 2123h.
  return static_cast<std::uint16_t>(data_segment() + (reinterpret_cast<std::uintptr_t>(near_data) >> 4));
}

platform::FarPtr near_far(const void* near_data) {
  return platform::FarPtr{data_segment(), static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(near_data))};
}

}  // namespace quillbox::realpc
