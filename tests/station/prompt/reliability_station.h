// A station for the reliability tests: a PC with drive C: (holding \QX.CFG and the swap files)
// and a shared drive S:, booted to the prompt. Before QX is started a hook is put under the disk
// service that counts every disk access per drive and can switch a drive fault on at the n-th
// one, so a fault can be made to strike at any step of whatever the station does next.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "fixtures/test_station.h"
#include "startup/message_station.h"
#include "platform/dos/services/dos.h"
#include "platform/assembly/harness.h"
#include "platform/assembly/pc.h"
#include "pc/dos_errors.h"
#include "pc/interrupts.h"
#include "station/prompt/station_programs.h"

namespace quillbox::testing {

struct ReliabilitySetup {
  std::string user = "ALICE";
  int ems_pages = 64;     // 0: the program swaps to disk files
  char swap_drive = 'C';  // where the swap files go without expanded memory
  std::optional<fs::path> drive_c;  // a directory of its own when not given
  std::optional<platform::ShareDrive> share;  // S: on an SMB share instead of `shared`
};

// A drive fault that strikes at the `at`-th disk access on `drive` (1 = the first).
struct ArmedFault {
  char drive = 'C';
  platform::dos::FaultKind kind = platform::dos::FaultKind::None;
  std::uint32_t room = 0;  // bytes still written for a full drive
  int at = 1;
};

class ReliabilityStation : public TestStation {
 public:
  ReliabilityStation(const fs::path& shared, ReliabilitySetup setup = {})
      : TestStation(settings(shared, setup),
                    testing_dos_program() ? station::MessageProgram::Dos : station::MessageProgram::Host),
        setup_(setup) {
    write_configuration();
    put_dos_program(drive_c());
    boot("COMMAND");
    shell_psp_ = pc().dos().current_psp();
    hook_disk_service();
    hook_short_writes();
  }

  // QX from the prompt, then the few ticks the kernel ignores the keyboard for.
  void start_qx() {
    type("QX\r");
    settle();
  }

  bool saw_dos_question() const { return saw_dos_question_; }
  void settle() { ticks(kSettleTicks); }
  void pop_up() {
    settle();
    press(kHotKey);
    ticks(1);
  }

  // Disk accesses made outside the shell counted from here on; `fault` strikes when its drive's count reaches `at`.
  void arm(std::optional<ArmedFault> fault) {
    accesses_.fill(0);
    armed_ = fault;
    fault_struck_ = false;
    faults_reported_ = 0;
  }
  // Whether the armed fault has been switched on: its drive's count reached it.
  bool fault_struck() const { return fault_struck_; }
  // The failures DOS reported for the armed fault once it was on: disk accesses of its drive that
  // the disk service failed, and writes that DOS cut short while a full drive was armed.
  int faults_reported() const { return faults_reported_; }
  int accesses(char drive) const { return accesses_[index(drive)]; }
  // Called at every disk access outside the shell, before the disk service runs it.
  void observe(std::function<void(char drive, bool write)> observer) { observer_ = std::move(observer); }
  void clear_faults() {
    armed_.reset();
    for (char d : {'C', 'S'}) pc().dos().set_fault(d, platform::dos::FaultKind::None);
  }

  // True while the shell's process is the current one: no pop-up, no program, no DOS question.
  bool at_prompt() { return pc().dos().current_psp() == shell_psp_; }
  bool form_shown() const { return shows("Send message to:") && shows("Esc to QUIT"); }

 protected:
  // DOS's own question about a drive would now be waiting on the screen; a machine stop is for
  // the test to look at.
  void after_run() override {
    if (shows("Abort, Retry")) saw_dos_question_ = true;
  }

 private:
  static constexpr platform::FarPtr kDiskHook{0xC800, 0x0000};  // adapter ROM space, unused
  static constexpr platform::FarPtr kWriteHook{0xC800, 0x0010};
  static constexpr std::uint8_t kWriteFunction = 0x40;

  bool filling_drive() const { return fault_struck_ && armed_->kind == platform::dos::FaultKind::FullAfter; }

  static std::size_t index(char drive) { return static_cast<std::size_t>(drive - 'A'); }
  static char drive_of(std::uint8_t bios_drive) {
    return bios_drive >= 0x80 ? static_cast<char>('C' + (bios_drive - 0x80)) : static_cast<char>('A' + bios_drive);
  }

  void hook_disk_service() {
    auto& m = machine();
    const platform::FarPtr previous = m.vector(0x13);
    m.install_code(kDiskHook, "fault switch", [this, previous](platform::Machine& mm, platform::Regs& r) {
      const char drive = drive_of(r.dl());
      // The shell's own accesses (finding and loading a program) are DOS's business, not the
      // station's: a fault there gets DOS's own question, as it should.
      if (drive >= 'A' && drive <= 'Z' && !at_prompt()) {
        const int n = ++accesses_[index(drive)];
        if (armed_ && armed_->drive == drive && armed_->at == n) {
          pc().dos().set_fault(drive, armed_->kind, armed_->room);
          fault_struck_ = true;
        }
        if (observer_) observer_(drive, r.ah() == platform::kDiskWriteFunction);
      }
      const bool caller_if = r.if_();
      mm.call_far(previous, r);
      r.set_if(caller_if);
      if (fault_struck_ && armed_ && armed_->drive == drive && r.ah() != 0) ++faults_reported_;
    });
    m.set_vector(0x13, kDiskHook);
  }

  // A write DOS cut short while a full drive is armed is a fault DOS reported.
  void hook_short_writes() {
    auto& m = machine();
    const platform::FarPtr previous = m.vector(pc::interrupt::kDos);
    m.install_code(kWriteHook, "short writes", [this, previous](platform::Machine& mm, platform::Regs& r) {
      const bool write_call = r.ah() == kWriteFunction;
      const std::uint16_t asked = r.cx;
      const bool caller_if = r.if_();
      mm.call_far(previous, r);
      r.set_if(caller_if);
      if (write_call && !r.cf() && r.ax < asked && filling_drive()) ++faults_reported_;
    });
    m.set_vector(pc::interrupt::kDos, kWriteHook);
  }

  static platform::MachineSettings settings(const fs::path& shared, const ReliabilitySetup& setup) {
    platform::MachineSettings s;
    s.clock = platform::ClockStart{2026, 12, 22, 9, 41, 7};
    s.ems_pages = setup.ems_pages;
    // The test runs its ticks far faster than a PC: a wait for another station's lock lasts
    // real time here, as in the headless runner, so a stall of the holder's host process
    // (scheduler, disk) is waited out rather than taken for a lock held for seconds.
    s.real_time_lock_waits = true;
    if (setup.drive_c) s.drives['C'] = *setup.drive_c;
    if (setup.share) s.share_drives['S'] = *setup.share;
    else s.drives['S'] = shared;
    return s;
  }

  void write_configuration() const {
    std::ofstream cfg(drive_c() / "QX.CFG", std::ios::binary);
    cfg << setup_.swap_drive << ":\\\r\nS:\\\r\n1\r\n4\r\n" << setup_.user << "\r\nalt\r\nf3\r\nn\r\n\x1A";
  }

  ReliabilitySetup setup_;
  std::uint16_t shell_psp_ = 0;
  std::array<int, 26> accesses_{};
  std::optional<ArmedFault> armed_;
  bool fault_struck_ = false;
  int faults_reported_ = 0;
  std::function<void(char, bool)> observer_;
  bool saw_dos_question_ = false;
};

// What a station's message file held when its erase cut it, one entry per erase. The erase
// writes on S before it has its lock (the lock directory), under it, then cuts the file to
// nothing and writes the erase line: the file at the cut is the last look, each just before a
// write on S, that finds it neither cut nor erased.
class CutWatch {
 public:
  CutWatch(ReliabilityStation& st, fs::path file) : file_(std::move(file)) {
    st.observe([this](char drive, bool write) {
      if (!watching_ || drive != 'S' || !write) return;
      std::string now = read_bytes(file_);
      if (!seen_ || (now != kErasedFile && !now.empty())) before_cut_ = std::move(now);
      seen_ = true;
    });
  }
  void begin() {
    watching_ = true;
    seen_ = false;
  }
  bool seen() const { return seen_; }
  void end() {
    watching_ = false;
    erased.push_back(before_cut_);
  }

  std::vector<std::string> erased;

 private:
  inline static const std::string kErasedFile = std::string(80, ' ') + "\r\n\x1A";
  fs::path file_;
  bool watching_ = false, seen_ = false;
  std::string before_cut_;
};

// Every file under a host directory (one level), by name.
inline std::map<std::string, std::string> files_in(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().filename().string()] = read_bytes(e.path());
  return out;
}

}  // namespace quillbox::testing
