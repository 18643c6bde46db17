// The machine's trace of one pop-up with expanded memory (hot key, form, Esc): the same lines on
// every run, with the kernel's decisions, the swaps, the context switches and the key codes in
// order, and nothing written when the trace is off.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fixtures/test_station.h"

namespace quillbox::testing {
namespace {

constexpr const char* kConfiguration = "C:\\\r\nS:\\\r\n1\r\n0\r\nTRACE\r\nALT\r\nQ\r\nN\r\n\x1a";

// Boots a station with QX resident, pops it up with Alt+Q, quits the form with Esc, and gives
// what the trace file holds once the machine is gone.
std::string trace_of_one_popup(const std::string& classes) {
  TempDirectory home;
  fs::create_directories(home.path / "s");
  const fs::path trace_file = home.path / "trace.txt";
  {
    platform::MachineSettings s;
    s.clock = platform::ClockStart{1991, 3, 15, 9, 30, 0};
    s.ems_pages = 64;
    s.drives['S'] = home.path / "s";
    s.trace.classes = platform::parse_trace_classes(classes).value_or(0);
    s.trace.file = trace_file;
    TestStation station(s);
    std::ofstream(station.drive_c() / "QX.CFG", std::ios::binary) << kConfiguration;
    station.boot();
    station.type("QX\r");
    station.ticks(300);
    station.press("alt+q");
    station.ticks(5);
    EXPECT_TRUE(station.shows("Send message to:")) << "the form is up";
    station.press("esc");
    station.ticks(5);
  }
  return fs::exists(trace_file) ? read_bytes(trace_file) : std::string("(no file)");
}

TEST(Trace, OnePopupTracesTheSameLinesOnEveryRun) {
  const std::string first = trace_of_one_popup("bios,dos,kernel,ems,keys");
  const std::string second = trace_of_one_popup("bios,dos,kernel,ems,keys");
  EXPECT_EQ(first, second);
  // The pop-up's course, in order: the hot key's codes, the request, the swap in, the switch to
  // the program, the switch back and the swap out.
  std::size_t at = 0;
  for (const char* step : {"keys   [host] scan codes 38 10", "kernel [COMMAND] pop-up requested by the hot key",
                           "kernel [COMMAND] swap the program in from expanded memory", "ems    [COMMAND] INT 67h AX=4400",
                           "kernel [COMMAND] switch to QX", "keys   [host] scan codes 01 81", "kernel [QX] switch to COMMAND",
                           "kernel [COMMAND] swap the program out to expanded memory"}) {
    const std::size_t found = first.find(step, at);
    ASSERT_NE(found, std::string::npos) << "no '" << step << "' after offset " << at;
    at = found;
  }
}

TEST(Trace, OnlyTheChosenClassesAreWrittenAndNoneWhenOff) {
  const std::string kernel_only = trace_of_one_popup("kernel");
  EXPECT_NE(kernel_only.find("pop-up requested by the hot key"), std::string::npos);
  for (const char* other : {" bios ", " dos ", " ems ", " keys "})
    EXPECT_EQ(kernel_only.find(other), std::string::npos) << other;
  EXPECT_EQ(trace_of_one_popup(""), "(no file)");
}

TEST(Trace, ClassListsParseAndUnknownNamesAreRefused) {
  EXPECT_EQ(platform::parse_trace_classes("kernel,ems"),
            platform::trace_bit(platform::TraceClass::Kernel) | platform::trace_bit(platform::TraceClass::Ems));
  EXPECT_EQ(platform::parse_trace_classes("all"), platform::parse_trace_classes("bios,dos,kernel,ems,keys"));
  EXPECT_EQ(platform::parse_trace_classes(""), 0u);
  EXPECT_EQ(platform::parse_trace_classes("kernel,disk"), std::nullopt);
}

}  // namespace
}  // namespace quillbox::testing
