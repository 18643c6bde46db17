// The x86 core's speed: a .COM program on drive C: that runs a tight loop of four instructions
// (ADD, XOR, DEC, JNZ) 16 x 65,536 times, started with EXEC and run to its end. Reports the
// instructions the core ran per second of host time.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "platform/assembly/pc.h"

namespace {

using namespace quillbox::platform;

//        mov dx, 16 / outer: xor cx, cx / inner: add ax, cx / xor bx, ax / dec cx / jnz inner
//        dec dx / jnz outer / mov ax, 4C00h / int 21h
constexpr std::uint8_t kSpin[] = {0xBA, 0x10, 0x00, 0x31, 0xC9, 0x01, 0xC8, 0x31, 0xC3, 0x49,
                                  0x75, 0xF9, 0x4A, 0x75, 0xF4, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
constexpr std::uint16_t kScratchParagraph = 0x10;

// EXEC of SPIN.COM from a native first process, with an empty environment block and tail.
void exec_spin(Machine& m, const dos::ProcessStart& s) {
  Regs shrink;
  shrink.ax = 0x4A00;
  shrink.es = s.psp;
  shrink.bx = 0x100;
  m.int_(0x21, shrink);
  auto& mem = m.memory();
  const auto seg = static_cast<std::uint16_t>(s.psp + kScratchParagraph);
  mem.fill(seg, 0, 0x40, 0);
  mem.write_far(seg, 2, FarPtr{seg, 0x20});  // the tail: length 0, then CR
  mem.write8(seg, 0x21, '\r');
  mem.write_asciiz(seg, 0x30, "SPIN.COM");
  Regs r;
  r.ax = 0x4B00;
  r.ds = seg;
  r.dx = 0x30;
  r.es = seg;
  r.bx = 0;
  m.int_(0x21, r);
  if (r.cf()) throw std::runtime_error("EXEC of SPIN.COM failed");
}

void BM_CoreTightLoop(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qx-cpu-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
  const std::filesystem::path drive_c = pattern;
  std::ofstream(drive_c / "SPIN.COM", std::ios::binary).write(reinterpret_cast<const char*>(kSpin), sizeof kSpin);
  std::uint64_t instructions = 0;
  for (auto _ : state) {
    MachineSettings settings;
    settings.drives['C'] = drive_c;
    dos::ProgramRegistry programs;
    programs.add(dos::BuiltinProgram{"FIRST", 0x100, [](Machine& m, const dos::ProcessStart& s) {
                                       exec_spin(m, s);
                                       for (;;) m.halt();
                                     }});
    auto pc = std::make_unique<Pc>(settings, programs);
    pc->boot("FIRST");
    pc->machine().run_until_idle();
    instructions += pc->machine().core().instructions();
  }
  state.counters["instructions"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
  std::filesystem::remove_all(drive_c);
}
BENCHMARK(BM_CoreTightLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
