// Everything that makes one virtual PC differ from another, set when it is built.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/host/trace.h"

namespace quillbox::platform {

enum class Adapter { Vga, Cga, Mda };

// A start for the virtual clock: local date and time.
struct ClockStart {
  int year = 1991, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// A drive on a directory of an SMB share, reached by the PC itself: no mount, locks held by the
// server. The password never sits here: it is read from `credentials` when the drive opens.
struct ShareDrive {
  std::string server;                  // host name or address
  std::uint16_t port = 445;
  std::string share;
  std::string path;                    // directories below the share, '/' between, no "." or ".."
  std::string user;                    // empty: a guest login
  std::filesystem::path credentials;   // username=, password=, domain= lines; empty: none
  int timeout_ms = 5000;               // every call to the server ends within about this
};

struct MachineSettings {
  Adapter adapter = Adapter::Vga;                 // mda runs in mode 7 at B000h
  std::optional<ClockStart> clock;                // unset: the host's local time at boot
  std::filesystem::path printer_output;           // the printer's paper; empty: printed bytes go nowhere
  std::string printer_command;                    // else each printout goes to this shell command, as UTF-8
  bool printer_text = false;                      // printer_output gets UTF-8 text, not the raw bytes
  std::uint8_t dos_major = 3, dos_minor = 30;
  int ems_pages = 64;                             // 0: no expanded-memory driver
  bool mouse = true;
  std::map<char, std::filesystem::path> drives;   // 'C' -> host directory
  std::map<char, ShareDrive> share_drives;        // 'S' -> a directory of an SMB share
  TraceSettings trace;                            // off unless classes and a file are given
  // For a PC whose clock runs ahead of real time (a headless one): a region lock refused, a
  // directory refused because one is there (another station's append lock), or one that cannot
  // be removed yet, holds the caller back one PC tick of real time, so a program that waits some ticks for another station waits
  // as long as on a PC.
  bool real_time_lock_waits = false;
};

// Parses "3.30" into major and minor; nullopt when malformed.
std::optional<std::pair<std::uint8_t, std::uint8_t>> parse_dos_version(const std::string& text);
// Parses "YYYY-MM-DD HH:MM:SS".
std::optional<ClockStart> parse_clock_start(const std::string& text);

}  // namespace quillbox::platform
