// One PC per fuzzing process, booted into a program that runs the host's jobs one after another
// inside the machine, with drive C: on a fresh host directory. Building and booting the PC once
// keeps each input cheap; a job runs in the program's own context, so DOS and the BIOS serve it
// as they would any program.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/machine.h"
#include "platform/assembly/pc.h"

namespace quillbox::fuzzing {

namespace fs = std::filesystem;

class ProgramSession {
 public:
  // A job gets the machine and the segment of a 64 KB block owned by the program; a second
  // 64 KB block of zeros follows it at data_segment + kSpareParagraphs.
  static constexpr std::uint16_t kSpareParagraphs = 0x1000;
  using Job = std::function<void(platform::Machine&, std::uint16_t data_segment)>;

  ProgramSession() {
    std::string pattern = (fs::temp_directory_path() / "qx-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    drive_c_ = pattern;
    paper_ = pattern + ".prn";
    platform::MachineSettings settings;
    settings.drives['C'] = drive_c_;
    settings.printer_output = paper_;
    settings.clock = platform::ClockStart{1991, 3, 14, 9, 5, 7};
    platform::dos::ProgramRegistry programs;
    programs.add({"JOBS", 0x2100, [this](platform::Machine& m, const platform::dos::ProcessStart& start) {
                    serve(m, static_cast<std::uint16_t>(start.psp + 0x10));
                  }});
    pc_ = std::make_unique<platform::Pc>(settings, std::move(programs));
    pc_->boot("JOBS");
    pc_->machine().run_until_idle();
  }
  ~ProgramSession() {
    pc_.reset();
    std::error_code ec;
    fs::remove_all(drive_c_, ec);
    fs::remove(paper_, ec);
  }
  // Empties the printer's host file, after the printer has written out what it holds.
  void clear_paper() {
    pc_->machine().printer().flush();
    fs::resize_file(paper_, 0);
  }
  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;

  // Runs `job` to its end inside the machine; a machine stop or a job left waiting is a fault.
  void run(Job job) {
    start(std::move(job));
    if (!done()) std::abort();
  }
  // Starts `job` and runs until the machine is idle: the job has ended or waits for a key.
  void start(Job job) {
    job_ = std::move(job);
    done_ = false;
    resume();
  }
  // Runs the machine on until it is idle again.
  void resume() {
    try {
      pc_->machine().run_until_idle();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "machine stopped: %s\n", e.what());
      std::abort();
    }
  }
  bool done() const { return done_; }
  platform::Machine& machine() { return pc_->machine(); }

  void put_file(const std::string& name, const std::uint8_t* data, std::size_t size) const {
    std::ofstream(drive_c_ / name, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                           static_cast<std::streamsize>(size));
  }

 private:
  void serve(platform::Machine& m, std::uint16_t data_segment) {
    m.memory().fill(static_cast<std::uint16_t>(data_segment + kSpareParagraphs), 0, 0x10000, 0);
    for (;;) {
      while (!job_) m.halt();
      const Job job = std::move(job_);
      job_ = nullptr;
      job(m, data_segment);
      done_ = true;
    }
  }

  fs::path drive_c_;
  fs::path paper_;  // the printer's host file, beside drive C:
  std::unique_ptr<platform::Pc> pc_;
  Job job_;
  bool done_ = false;
};

}  // namespace quillbox::fuzzing
