// A machine with the BIOS and a console whose state block lies in a data segment, and a way to
// run console calls in the machine's own context, with helpers to read the text screen.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "scratch_directory.h"
#include "console/console.h"
#include "platform/bios/bios.h"
#include "platform/assembly/pc.h"
#include "platform/machine.h"

namespace quillbox::console::testing {

using platform::FarPtr;
using platform::Machine;
using platform::MachineSettings;
using platform::Memory;

constexpr std::uint16_t kStateSegment = 0x2000;

struct BiosConsole {
  explicit BiosConsole(MachineSettings s = {}) : m(std::move(s)) { platform::bios::install(m); }

  // Runs `body` in the machine's context, with interrupts enabled, until it returns.
  void run(std::function<void()> body) {
    m.power_on([this, body = std::move(body)]() -> platform::FiberId {
      m.sti();
      body();
      return platform::kHostFiber;
    });
    m.run_until_idle();
    ASSERT_FALSE(m.stopped()) << m.fault_report();
  }

  std::uint8_t char_at(int row, int column) const { return m.memory().read8(0xB800, offset(row, column)); }
  std::uint8_t attr_at(int row, int column) const {
    return m.memory().read8(0xB800, static_cast<std::uint16_t>(offset(row, column) + 1));
  }
  std::string text_at(int row, int column, int count) const {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>(char_at(row, column + i));
    return s;
  }
  static std::uint16_t offset(int row, int column) {
    return static_cast<std::uint16_t>((row - 1) * 160 + (column - 1) * 2);
  }

  Machine m;
  Console console{m, FarPtr{kStateSegment, 0}};
};

// The whole PC with drive C: on a fresh host directory; console calls run inside a program
// started from DOS, with the console's state block in that program's memory.
struct DosConsole {
  DosConsole() = default;
  ~DosConsole() { pc_.reset(); }

  // Boots a PC whose first program runs `body`; returns when the program has ended or waits.
  // Once per test: the PC is built for it.
  void run(std::function<void(Console&)> body) {
    ASSERT_FALSE(pc_) << "one run per test";
    platform::dos::ProgramRegistry programs;
    programs.add({"CONTEST", 0x1000, [this, body = std::move(body)](Machine& m, const platform::dos::ProcessStart& start) {
                    Console console(m, FarPtr{static_cast<std::uint16_t>(start.psp + 0x10), 0});
                    console.initialise();
                    body(console);
                  }});
    pc_ = std::make_unique<platform::Pc>(settings(root_), std::move(programs));
    pc_->boot("CONTEST");
    machine().run_until_idle();
    ASSERT_FALSE(machine().stopped()) << machine().fault_report();
  }

  Machine& machine() { return pc_->machine(); }
  platform::dos::Dos& dos() { return pc_->dos(); }

  // Handles open in the current process's handle table (the five standard ones included).
  int dos_handles_open() {
    const Memory& mem = machine().memory();
    const std::uint16_t psp = dos().current_psp();
    const FarPtr table = mem.read_far(psp, 0x34);
    const int count = mem.read16(psp, 0x32);
    int open = 0;
    for (int i = 0; i < count; ++i)
      if (mem.read8(table.segment, static_cast<std::uint16_t>(table.offset + i)) != 0xFF) ++open;
    return open;
  }
  static int host_fds_open() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  }

  std::filesystem::path host(const std::string& name) const { return root_ / name; }
  void put_file(const std::string& name, const std::string& bytes) const {
    std::ofstream(host(name), std::ios::binary) << bytes;
  }
  std::optional<std::string> file_bytes(const std::string& name) const {
    std::ifstream in(host(name), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static MachineSettings settings(const std::filesystem::path& root) {
    MachineSettings s;
    s.drives['C'] = root;
    s.clock = platform::ClockStart{1991, 3, 14, 9, 5, 7};
    return s;
  }

  test::ScratchDirectory root_dir_{"console-test"};
  std::filesystem::path root_ = root_dir_.path;
  std::unique_ptr<platform::Pc> pc_;
};

}  // namespace quillbox::console::testing
