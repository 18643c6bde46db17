// A booted PC for DOS tests: host directories as drives, test programs registered as built-in
// programs, and small helpers for INT 21h calls made from inside those programs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "scratch_directory.h"
#include "platform/assembly/pc.h"

namespace quillbox::platform::dos::testing {

using Program = std::function<void(Machine&, const ProcessStart&)>;

inline Regs call21(Machine& m, Regs r) {
  m.int_(0x21, r);
  return r;
}

// A scratch area inside the calling process's block: the paragraph after its PSP.
inline FarPtr scratch(const ProcessStart& start, std::uint16_t offset = 0) {
  return FarPtr{static_cast<std::uint16_t>(start.psp + 0x10), offset};
}

inline Regs with_name(Machine& m, FarPtr at, const std::string& name, Regs r) {
  m.memory().write_asciiz(at.segment, at.offset, name);
  r.ds = at.segment;
  r.dx = at.offset;
  return r;
}

inline Regs fn(std::uint8_t ah, std::uint8_t al = 0) {
  Regs r;
  r.ax = static_cast<std::uint16_t>((ah << 8) | al);
  return r;
}

// 3Dh / 3Ch with the name placed at the process's scratch area.
inline Regs open_file(Machine& m, const ProcessStart& s, const std::string& name, std::uint8_t mode = 2) {
  return call21(m, with_name(m, scratch(s, 0x400), name, fn(0x3D, mode)));
}
inline Regs create_file(Machine& m, const ProcessStart& s, const std::string& name) {
  return call21(m, with_name(m, scratch(s, 0x400), name, fn(0x3C)));
}
inline Regs write_text(Machine& m, const ProcessStart& s, std::uint16_t handle, const std::string& text) {
  const FarPtr at = scratch(s, 0x800);
  m.memory().write_block(at.segment, at.offset, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  Regs r = fn(0x40);
  r.bx = handle;
  r.cx = static_cast<std::uint16_t>(text.size());
  r.ds = at.segment;
  r.dx = at.offset;
  return call21(m, r);
}
inline std::string read_text(Machine& m, const ProcessStart& s, std::uint16_t handle, std::uint16_t count) {
  const FarPtr at = scratch(s, 0x800);
  Regs r = fn(0x3F);
  r.bx = handle;
  r.cx = count;
  r.ds = at.segment;
  r.dx = at.offset;
  r = call21(m, r);
  if (r.cf()) return "<error " + std::to_string(r.ax) + ">";
  std::string out(r.ax, '\0');
  m.memory().read_block(at.segment, at.offset, {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
  return out;
}
inline void close_handle(Machine& m, std::uint16_t handle) {
  Regs r = fn(0x3E);
  r.bx = handle;
  call21(m, r);
}

// Hooks `vector` at `at` with `body`, chaining to the handler it replaces first. The chained
// handler's IRET pops the flags PUSHF gave it; the hook's own IRET then puts the interrupted
// code's flags back, so the caller's interrupt flag is kept across the chain.
inline void hook_vector(Machine& m, std::uint8_t vector, FarPtr at, std::function<void(Machine&, Regs&)> body) {
  const FarPtr previous = m.vector(vector);
  m.install_code(at, "test hook", [previous, body](Machine& mm, Regs& r) {
    const bool caller_if = r.if_();
    mm.call_far(previous, r);
    r.set_if(caller_if);
    body(mm, r);
  });
  m.set_vector(vector, at);
}

// Starts `name` with a command tail through 4Bh from inside a running process.
inline Regs exec(Machine& m, const ProcessStart& parent, const std::string& name, const std::string& tail) {
  auto& mem = m.memory();
  const FarPtr block = scratch(parent, 0x100);
  const FarPtr tail_at = scratch(parent, 0x140);
  mem.write8(tail_at.segment, tail_at.offset, static_cast<std::uint8_t>(tail.size()));
  mem.write_block(tail_at.segment, static_cast<std::uint16_t>(tail_at.offset + 1),
                  {reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size()});
  mem.write8(tail_at.segment, static_cast<std::uint16_t>(tail_at.offset + 1 + tail.size()), '\r');
  mem.write16(block.segment, block.offset, 0);
  mem.write_far(block.segment, static_cast<std::uint16_t>(block.offset + 2), tail_at);
  mem.write_far(block.segment, static_cast<std::uint16_t>(block.offset + 6), FarPtr{});
  mem.write_far(block.segment, static_cast<std::uint16_t>(block.offset + 10), FarPtr{});
  Regs r = with_name(m, scratch(parent, 0x180), name, fn(0x4B, 0x00));
  r.es = block.segment;
  r.bx = block.offset;
  return call21(m, r);
}

// 4Ah on the process's own block, as a program does to make room for children and blocks.
inline void shrink_to(Machine& m, const ProcessStart& s, std::uint16_t paragraphs) {
  Regs r = fn(0x4A);
  r.es = s.psp;
  r.bx = paragraphs;
  m.int_(0x21, r);
  EXPECT_FALSE(r.cf());
}

// 25h: points a vector at native code.
inline void set_vector(Machine& m, std::uint8_t vector, FarPtr to) {
  Regs r = fn(0x25, vector);
  r.ds = to.segment;
  r.dx = to.offset;
  m.int_(0x21, r);
}

// The 80 x 25 text screen as characters, one string per row.
inline std::string screen_text(const Machine& m) {
  std::string out;
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      const char c = static_cast<char>(m.memory().read8(kColourTextSegment, static_cast<std::uint16_t>((row * 80 + col) * 2)));
      out += c == 0 ? ' ' : c;
    }
    out += '\n';
  }
  return out;
}

class DosTest : public ::testing::Test {
 protected:
  DosTest() {
    std::filesystem::create_directories(root_ / "c");
    settings_.drives['C'] = root_ / "c";
    settings_.printer_output = root_ / "printer.out";
    ClockStart clock;
    clock.year = 1991;
    clock.month = 6;
    clock.day = 30;
    clock.hour = 23;
    clock.minute = 59;
    clock.second = 50;
    settings_.clock = clock;
  }
  ~DosTest() override { pc_.reset(); }

  std::filesystem::path drive_c() const { return root_ / "c"; }
  void write_host_file(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::string host_file(const std::filesystem::path& p) const {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void add_program(const std::string& name, Program entry, std::uint32_t paragraphs = 0x100) {
    programs_.add(BuiltinProgram{name, paragraphs, std::move(entry)});
  }
  // Boots with `first` as the first process and runs until the machine is idle.
  void boot(Program first) {
    add_program("FIRST", std::move(first));
    pc_ = std::make_unique<Pc>(settings_, programs_);
    pc_->boot("FIRST");
    run();
  }
  void run() {
    try {
      pc_->machine().run_until_idle();
    } catch (const MachineFault& f) {
      fault_ = f.what();
    }
  }
  void advance(std::uint64_t ticks) {
    try {
      pc_->machine().advance_ticks(ticks);
    } catch (const MachineFault& f) {
      fault_ = f.what();
    }
  }
  void type_keys(std::initializer_list<std::uint8_t> scan_codes) {
    for (std::uint8_t code : scan_codes) {
      const std::uint8_t press_release[2] = {code, static_cast<std::uint8_t>(code | 0x80)};
      pc_->machine().push_scan_codes(press_release);
    }
    run();
  }
  Machine& machine() { return pc_->machine(); }
  Dos& dos() { return pc_->dos(); }

  test::ScratchDirectory root_dir_{"qx-dos"};
  std::filesystem::path root_ = root_dir_.path;
  MachineSettings settings_;
  ProgramRegistry programs_;
  std::unique_ptr<Pc> pc_;
  std::string fault_;  // the machine-stop report, if the machine stopped
};

}  // namespace quillbox::platform::dos::testing
