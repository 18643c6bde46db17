// QX at the station's own prompt: the start-up tests' PC with the station's programs, for the
// tests that look at what the prompt and QX leave on the screen together (the prompt's blank line
// after a command, CLS, DIR, a drive change, MEM).
#pragma once

#include "startup/startup_station.h"
#include "station/prompt/station_programs.h"

namespace quillbox::program::testing {

class PromptStation : public StartupStation {
 public:
  explicit PromptStation(platform::MachineSettings settings = default_settings())
      : StartupStation(std::move(settings), station::station_registry()) {}

  // Free conventional memory as MEM reports it.
  long free_bytes() {
    command("MEM");
    const int r = last_row_with(" bytes free (");
    EXPECT_NE(r, 0) << "MEM printed no free memory line";
    return r == 0 ? -1 : std::stol(harness().row(r));
  }
};

}  // namespace quillbox::program::testing
