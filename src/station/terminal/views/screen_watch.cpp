/*
 * Compares three ranges of the PC's memory with the copy kept from the last call.
 */
#include "station/terminal/views/screen_watch.h"

#include <algorithm>

namespace quillbox::station {

bool ScreenWatch::changed(const platform::Machine& m) {
  const auto memory = m.memory().raw();
  bool differs = !looked_;
  std::size_t at = 0;
  for (const auto& [start, end] : {std::pair{kVideoFieldsStart, kVideoFieldsEnd}, std::pair{kMonoTextStart, kMonoTextEnd},
                                   std::pair{kColourTextStart, kColourTextEnd}}) {
    const auto from = memory.begin() + start, to = memory.begin() + end;
    if (!std::equal(from, to, seen_.begin() + static_cast<std::ptrdiff_t>(at))) {
      // There is no early return here: a range left uncopied would be reported again at the next
      // call.
      std::copy(from, to, seen_.begin() + static_cast<std::ptrdiff_t>(at));
      differs = true;
    }
    at += end - start;
  }
  looked_ = true;
  return differs;
}

}  // namespace quillbox::station
