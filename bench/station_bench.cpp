// Host time of what a station user feels: time passing at an idle prompt, a typed key reaching
// the screen, and a whole pop-up (hot key, form, Esc) with the program swapped in and out.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "platform/harness.h"
#include "platform/pc.h"
#include "station/station_programs.h"
#include "station/station_setup.h"

namespace {

using quillbox::platform::Harness;
using quillbox::platform::MachineSettings;
using quillbox::platform::Pc;

// A station with QX resident from AUTOEXEC.BAT and the start-up settled, at its prompt.
struct ResidentStation {
  explicit ResidentStation(int ems_pages) {
    home = std::filesystem::temp_directory_path() / ("qx-bench-" + std::to_string(ems_pages));
    std::filesystem::remove_all(home);
    const auto layout = quillbox::station::default_layout(home, "bench", std::nullopt);
    quillbox::station::create_station(layout);
    std::ofstream(layout.drive_c / "QX.CFG", std::ios::binary) << "C:\\\r\nS:\\\r\n1\r\n0\r\nBENCH\r\nALT\r\nQ\r\nN\r\n\x1a";
    MachineSettings s;
    s.clock = quillbox::platform::ClockStart{1991, 3, 15, 9, 30, 0};
    s.ems_pages = ems_pages;
    s.drives['C'] = layout.drive_c;
    s.drives['S'] = layout.shared;
    pc = std::make_unique<Pc>(s, quillbox::station::station_registry());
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
  std::filesystem::path home;
  std::unique_ptr<Pc> pc;
  std::unique_ptr<Harness> view;
};

void BM_IdlePromptThousandTicks(benchmark::State& state) {
  ResidentStation station(64);
  for (auto _ : state) station.view->ticks(1000);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_IdlePromptThousandTicks)->Unit(benchmark::kMillisecond);

void BM_KeyToEchoAtThePrompt(benchmark::State& state) {
  ResidentStation station(64);
  for (auto _ : state) {
    station.view->press("x");
    station.view->press("backspace");
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_KeyToEchoAtThePrompt)->Unit(benchmark::kMicrosecond);

void BM_PopupFormAndEsc(benchmark::State& state) {
  ResidentStation station(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    station.view->press("alt+q");
    station.view->ticks(2);
    station.view->press("esc");
    station.view->ticks(2);
  }
}
BENCHMARK(BM_PopupFormAndEsc)->Arg(64)->Arg(0)->ArgName("ems_pages")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
