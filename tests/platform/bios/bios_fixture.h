// A machine with the BIOS installed and one context that idles in INT 16h, as a DOS prompt
// waiting for a key does, so that interrupts are delivered whenever the host runs the machine.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/machine.h"

namespace quillbox::platform {

inline MachineSettings settings_for(Adapter adapter) {
  MachineSettings s;
  s.adapter = adapter;
  s.clock = ClockStart{1991, 3, 14, 9, 30, 0};
  return s;
}

// A fresh, empty host file for the printer's paper, removed at the end.
struct PaperFile {
  PaperFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-paper-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("no temporary file");
    ::close(fd);
    path = pattern;
  }
  ~PaperFile() { std::filesystem::remove(path); }
  PaperFile(const PaperFile&) = delete;
  PaperFile& operator=(const PaperFile&) = delete;
  std::filesystem::path path;
};

inline MachineSettings settings_printing_to(const std::filesystem::path& paper) {
  MachineSettings s = settings_for(Adapter::Vga);
  s.printer_output = paper;
  return s;
}

struct BiosMachine {
  Machine m;
  std::vector<std::uint16_t> keys_read;  // what the idling context got from INT 16h
  std::function<void()> job;              // run next by the polling context

  explicit BiosMachine(MachineSettings s = settings_for(Adapter::Vga)) : m(std::move(s)) { bios::install(m); }

  // The idle context polls with function 01h and never takes a key, so the buffer keeps what
  // came. Between polls it runs the call the host has handed it (see call()).
  void boot_polling() {
    m.power_on([this]() -> FiberId {
      m.sti();
      for (;;) {
        if (job) {
          auto run = std::move(job);
          job = nullptr;
          run();
        }
        Regs r;
        r.set_ah(0x01);
        m.int_(0x16, r);
        if (!r.zf()) m.halt();  // a key waits and stays: idle here, as the service does when empty
      }
    });
    m.run_until_idle();
  }
  // The idle context reads every key with `function` (00h or 10h) and records it.
  void boot_reading(std::uint8_t function) {
    m.power_on([this, function]() -> FiberId {
      m.sti();
      for (;;) {
        Regs r;
        r.set_ah(function);
        m.int_(0x16, r);
        keys_read.push_back(r.ax);
      }
    });
    m.run_until_idle();
  }
  // Runs one interrupt on the polling context (boot_polling first) and returns its registers.
  Regs call(std::uint8_t vector, Regs in) {
    bool done = false;
    job = [&, vector]() {
      m.int_(vector, in);
      done = true;
    };
    // A service that idles inside (INT 16h 01h on an empty buffer, the bell) hands the host
    // control; let time pass until it is done.
    m.run_until_idle();
    for (int round = 0; round < 32 && !done; ++round) m.advance_ticks(1);
    if (!done) throw std::logic_error("the call did not finish before the machine went idle");
    return in;
  }

  void scan(std::vector<std::uint8_t> codes) {
    m.push_scan_codes(codes);
    m.run_until_idle();
  }
  std::uint8_t bda8(std::uint16_t off) const { return m.memory().read8(bios::kDataSegment, off); }
  std::uint16_t bda16(std::uint16_t off) const { return m.memory().read16(bios::kDataSegment, off); }
  std::uint32_t bda32(std::uint16_t off) const { return m.memory().read32(bios::kDataSegment, off); }
  // Key words between head and tail, oldest first.
  std::vector<std::uint16_t> buffered() const {
    std::vector<std::uint16_t> out;
    for (std::uint16_t p = bda16(bios::kKeyBufferHead); p != bda16(bios::kKeyBufferTail);) {
      out.push_back(bda16(p));
      p = static_cast<std::uint16_t>(p + 2 >= bios::kKeyBufferLimit ? bios::kKeyBufferFirst : p + 2);
    }
    return out;
  }
};

}  // namespace quillbox::platform
