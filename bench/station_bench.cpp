// Host time of what a station user feels: time passing at an idle prompt, a typed key reaching
// the screen, a whole pop-up (hot key, form, Esc) with the program swapped in and out, printing
// one's messages and sending to a long message file. Every figure is the CPU time of the whole
// process, so that it holds whether the contexts are fibers or host threads of their own. The
// idle and pop-up figures are taken for both builds of the program: the built-in QX and QX.EXE
// on the x86 core (program:1).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "delivery/message_record.h"
#include "platform/assembly/harness.h"
#include "platform/assembly/pc.h"
#include "station/prompt/station_programs.h"
#include "station/host/station_setup.h"

namespace {

using quillbox::platform::Harness;
using quillbox::platform::MachineSettings;
using quillbox::platform::Pc;
using quillbox::station::MessageProgram;

constexpr const char* kFormLastLine = "Esc to QUIT           F10 to SEND MESSAGE";
constexpr int kMostTicksToPrint = 20000;

// A station with QX resident from AUTOEXEC.BAT and the start-up settled, at its prompt.
struct ResidentStation {
  explicit ResidentStation(int ems_pages, const std::string& own_messages = {},
                           MessageProgram program = MessageProgram::Host) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
    home = pattern;
    const auto layout = quillbox::station::default_layout(home, "bench", std::nullopt);
    quillbox::station::create_station(layout);
    shared = layout.shared;
    std::ofstream(layout.drive_c / "QX.CFG", std::ios::binary) << "C:\\\r\nS:\\\r\n1\r\n0\r\nBENCH\r\nALT\r\nQ\r\nN\r\n\x1a";
    if (!own_messages.empty()) std::ofstream(shared / "BENCH.MSG", std::ios::binary) << own_messages;
    if (program == MessageProgram::Dos) std::filesystem::copy_file(QX_EXE, layout.drive_c / "QX.EXE");
    MachineSettings s;
    s.clock = quillbox::platform::ClockStart{1991, 3, 15, 9, 30, 0};
    s.ems_pages = ems_pages;
    s.drives['C'] = layout.drive_c;
    s.drives['S'] = layout.shared;
    s.printer_output = home / "printer.out";
    pc = std::make_unique<Pc>(s, quillbox::station::station_registry(program));
    view = std::make_unique<Harness>(pc->machine());
    pc->boot();
    pc->machine().run_until_idle();
    view->ticks(300);  // past the kernel's settle countdown
  }
  ~ResidentStation() {
    view.reset();
    pc.reset();
    std::filesystem::remove_all(home);
  }

  bool form_shown() const { return view->screen().find(kFormLastLine) != std::string::npos; }
  // The hot key and the tick at which the kernel pops the form up.
  bool pop_up() {
    view->press("alt+q");
    view->ticks(2);
    return form_shown();
  }
  void close_form() {
    view->press("esc");
    view->ticks(2);
  }

  std::filesystem::path home;
  std::filesystem::path shared;
  std::unique_ptr<Pc> pc;
  std::unique_ptr<Harness> view;
};

std::string records(int count) {
  quillbox::delivery::RecordValues v;
  v.date_text = "03-15-1991";
  v.time_text = "09:30";
  v.from = "Carol Jones";
  v.of = "Acme Ltd";
  v.phone = "(555) 123-4567";
  v.urgent = "Y";
  v.box_marks = {"X", "", "", "X", "", ""};
  v.sender = "ALICE";
  const std::string one = quillbox::delivery::record_text(v);
  std::string all;
  all.reserve(one.size() * static_cast<std::size_t>(count) + 1);
  for (int i = 0; i < count; ++i) all += one;
  return all;
}

// Argument 0 or 1: the built-in QX or QX.EXE on the core; false (and the run skipped) for QX.EXE
// when this build has none.
bool program_of(benchmark::State& state, int argument, MessageProgram& program) {
  program = state.range(argument) == 0 ? MessageProgram::Host : MessageProgram::Dos;
  if (program == MessageProgram::Dos && std::string(QX_EXE).empty()) {
    state.SkipWithError("this build has no QX.EXE");
    return false;
  }
  return true;
}

void BM_IdlePromptThousandTicks(benchmark::State& state) {
  MessageProgram program;
  if (!program_of(state, 0, program)) return;
  ResidentStation station(64, {}, program);
  const std::uint64_t before = station.pc->machine().core().instructions();
  for (auto _ : state) station.view->ticks(1000);
  state.SetItemsProcessed(state.iterations() * 1000);
  state.counters["x86_per_tick"] = static_cast<double>(station.pc->machine().core().instructions() - before) /
                                   static_cast<double>(state.iterations() * 1000);
}
BENCHMARK(BM_IdlePromptThousandTicks)->Arg(0)->Arg(1)->ArgName("program")->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_KeyToEchoAtThePrompt(benchmark::State& state) {
  ResidentStation station(64);
  for (auto _ : state) {
    station.view->press("x");
    station.view->press("backspace");
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_KeyToEchoAtThePrompt)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// With 64 pages the program is swapped to expanded memory; with none, to the swap files on C:.
void BM_PopupFormAndEsc(benchmark::State& state) {
  MessageProgram program;
  if (!program_of(state, 1, program)) return;
  ResidentStation station(static_cast<int>(state.range(0)), {}, program);
  const std::uint64_t before = station.pc->machine().core().instructions();
  for (auto _ : state) {
    if (!station.pop_up()) {
      state.SkipWithError("the form did not appear");
      break;
    }
    station.close_form();
  }
  // The x86 instructions a pop-up and Esc ran (0 for the built-in QX).
  state.counters["x86_instructions"] = static_cast<double>(station.pc->machine().core().instructions() - before) /
                                       static_cast<double>(state.iterations());
}
BENCHMARK(BM_PopupFormAndEsc)
    ->ArgsProduct({{64, 0}, {0, 1}})
    ->ArgNames({"ems_pages", "program"})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// F6 with 100 records in the own message file, until the last byte reached the printer.
void BM_PrintHundredRecords(benchmark::State& state) {
  const std::string file = records(100);
  ResidentStation station(64, file + "\x1a");
  const auto paper = station.pc->machine().settings().printer_output;
  for (auto _ : state) {
    if (!station.pop_up()) {
      state.SkipWithError("the form did not appear");
      break;
    }
    station.view->press("f6");
    for (int t = 0; t < kMostTicksToPrint && station.view->screen().find("Printing...") != std::string::npos; ++t)
      station.view->ticks(1);
    if (station.view->printed() != file) {
      state.SkipWithError("the printer did not get the whole file");
      break;
    }
    std::filesystem::resize_file(paper, 0);
    station.close_form();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_PrintHundredRecords)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// A note sent to a recipient whose file already holds 10,000 records (about 6.5 MB).
void BM_SendToATenThousandRecordFile(benchmark::State& state) {
  ResidentStation station(64);
  const auto recipient = station.shared / "ALICE.MSG";
  std::ofstream(recipient, std::ios::binary) << records(10000) << '\x1a';
  for (auto _ : state) {
    const auto before = std::filesystem::file_size(recipient);
    if (!station.pop_up()) {
      state.SkipWithError("the form did not appear");
      break;
    }
    station.view->type("Joe\n\n\nn\n\n\n\n\n\nALICE\n");
    station.view->press("f10");
    station.view->ticks(2);
    if (std::filesystem::file_size(recipient) <= before) {
      state.SkipWithError("the record was not appended");
      break;
    }
    if (station.form_shown()) station.close_form();
  }
}
BENCHMARK(BM_SendToATenThousandRecordFile)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
