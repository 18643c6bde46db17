// Everything that makes one virtual PC differ from another, set when it is built.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/trace.h"

namespace quillbox::platform {

enum class Adapter { Vga, Cga, Mda };

// A start for the virtual clock: local date and time.
struct ClockStart {
  int year = 1991, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

struct MachineSettings {
  Adapter adapter = Adapter::Vga;                 // mda runs in mode 7 at B000h
  std::optional<ClockStart> clock;                // unset: the host's local time at boot
  std::filesystem::path printer_output;           // the printer's paper; empty: printed bytes go nowhere
  std::uint8_t dos_major = 3, dos_minor = 30;
  int ems_pages = 64;                             // 0: no expanded-memory driver
  bool mouse = true;
  std::map<char, std::filesystem::path> drives;   // 'C' -> host directory
  TraceSettings trace;                            // off unless classes and a file are given
};

// Parses "3.30" into major and minor; nullopt when malformed.
std::optional<std::pair<std::uint8_t, std::uint8_t>> parse_dos_version(const std::string& text);
// Parses "YYYY-MM-DD HH:MM:SS".
std::optional<ClockStart> parse_clock_start(const std::string& text);

}  // namespace quillbox::platform
