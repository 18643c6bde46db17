// What a DOS handle call gives back: carry clear and the result in AX, or carry set and the DOS
// error number in AX.
#pragma once

#include <cstdint>

namespace quillbox::pc {

struct [[nodiscard]] DosResult {
  bool ok = false;
  std::uint16_t value = 0;  // the handle, the count or the result; the DOS error when !ok
  template <typename Registers>
  static DosResult from(const Registers& r) { return {!r.cf(), r.ax}; }
};

}  // namespace quillbox::pc
