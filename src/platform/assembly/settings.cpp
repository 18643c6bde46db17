/*
 * Turns version and clock-start texts into numbers, or nullopt when the text does not fit the
 * pattern.
 */
#include "platform/assembly/settings.h"

#include <cstdio>

namespace quillbox::platform {

std::optional<std::pair<std::uint8_t, std::uint8_t>> parse_dos_version(const std::string& text) {
  unsigned major = 0, minor = 0;
  char tail = 0;
  // The extra %c must stay unfilled: "3.30" fills two fields and passes, "3.30a" fills three and
  // fails. The minor part is read as a whole number, so "3.3" gives 3, not 30.
  if (std::sscanf(text.c_str(), "%u.%u%c", &major, &minor, &tail) != 2 || major > 9 || minor > 99) return std::nullopt;
  return std::pair{static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor)};
}

std::optional<ClockStart> parse_clock_start(const std::string& text) {
  ClockStart c;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &c.year, &c.month, &c.day, &c.hour, &c.minute, &c.second,
                  &tail) != 6)
    return std::nullopt;
  if (c.year < 1980 || c.year > 2099 || c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 || c.hour > 23 ||
      c.minute > 59 || c.second > 59 || c.hour < 0 || c.minute < 0 || c.second < 0)
    return std::nullopt;
  return c;
}

}  // namespace quillbox::platform
