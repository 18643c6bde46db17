// A PC for the kernel's tests: the tests' command interpreter and utilities, REMOVE, and two
// programs of the tests' own. POPTEST is a small resident program built on the kernel: it goes resident
// with the hot key of its command tail and, at every pop-up, runs the test's pop-up routine on
// its own context, then sleeps again. KEYWAIT stands for an interrupted program that is not at
// the prompt: it reads keys with INT 16h 00h until Esc and notes each with its process and DTA.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scratch_directory.h"
#include "kernel/image/image_layout.h"
#include "kernel/kernel.h"
#include "platform/bios/data_area.h"
#include "platform/ems/ems_driver.h"
#include "platform/mouse/mouse_driver.h"
#include "fixtures/test_pc.h"
#include "fixtures/test_shell.h"
#include "platform/assembly/pc.h"

namespace quillbox::kernel::testing {

using platform::FarPtr;
using platform::Machine;
using platform::Regs;

constexpr std::uint16_t kAltF1Scan = 0x68, kCtrlF1Scan = 0x5E, kShiftF1Scan = 0x54;

// What POPTEST saw at one pop-up.
struct PopupSeen {
  std::int16_t mode, reason, status;
  std::uint64_t tick;
};

// What KEYWAIT saw with one key.
struct KeySeen {
  std::uint16_t key;
  std::uint16_t psp;
  FarPtr dta;
  FarPtr mouse_handler;
  std::uint16_t mouse_mask;
  friend bool operator==(const KeySeen&, const KeySeen&) = default;
};

// KEYWAIT's own mouse handler; the driver never calls it, only keeps it.
constexpr FarPtr kKeywaitMouseHandler{0x9000, 0x0123};
constexpr std::uint16_t kKeywaitMouseMask = 0x0007;

// Mouse function 14h: puts a handler in and gives back the one that was there.
inline std::pair<FarPtr, std::uint16_t> exchange_mouse_handler(Machine& m, FarPtr handler, std::uint16_t mask) {
  Regs r;
  r.ax = 0x0014;
  r.cx = mask;
  r.es = handler.segment;
  r.dx = handler.offset;
  m.int_(0x33, r);
  return {FarPtr{r.es, r.dx}, r.cx};
}

// What a pop-up routine gets: the machine, the program's kernel and entry, and what sleep said.
struct Popup {
  Machine& m;
  Kernel& kernel;
  const ProgramEntry& entry;
  PopupSeen seen;
};

inline std::uint16_t wait_for_key(Machine& m) {
  Regs r;
  r.set_ah(0x00);
  m.int_(0x16, r);
  return r.ax;
}

inline Regs dos(Machine& m, Regs r) {
  m.int_(0x21, r);
  return r;
}

inline Regs function(std::uint8_t ah, std::uint8_t al = 0) {
  Regs r;
  r.ax = static_cast<std::uint16_t>((ah << 8) | al);
  return r;
}

// A copy of everything a pop-up must leave as it found it.
struct MachineSnapshot {
  std::vector<std::uint8_t> vectors;     // 0000:0000-03FF
  std::vector<std::uint8_t> low_area;    // 0000:0501-0521
  std::vector<std::uint8_t> screen;      // the page's 4000 bytes
  std::vector<std::uint8_t> video_data;  // mode, cursor positions and shape, active page: 0040:0049-0062
  std::uint8_t pic_mask = 0;
  std::vector<platform::dos::MemoryBlock> blocks;
  friend bool operator==(const MachineSnapshot&, const MachineSnapshot&) = default;
};

class KernelFixture : public ::testing::Test {
 protected:
  using PopupRoutine = std::function<void(Popup&)>;

  void SetUp() override {
    settings_.drives['C'] = drive_;
    settings_.clock = platform::ClockStart{1991, 6, 1, 9, 0, 0};
    settings_.ems_pages = 0;
  }
  void TearDown() override {
    pc_.reset();
  }

  // Builds and boots the PC with the settings made so far, up to the first prompt.
  void boot() {
    pc_ = std::make_unique<KernelPc>(settings_);
    pc_->boot("COMMAND",
                   {resident_program_image("POPTEST", [this](Machine& m, const ProgramEntry& e) { run_poptest(m, e); }),
                    platform::dos::BuiltinProgram{"KEYWAIT", 0x40, [this](Machine& m, const platform::dos::ProcessStart& s) {
                                                    run_keywait(m, s);
                                                  }}},
                   [this] { install_missing_drivers(); });
  }

  Machine& m() { return pc_->machine(); }
  platform::EmsDriver* ems() { return ems_ ? ems_.get() : pc_->pc().ems(); }
  platform::dos::Dos& dos_of_pc() { return pc_->pc().dos(); }
  void run() { pc_->run(); }
  void ticks(std::uint64_t n) { pc_->ticks(n); }

  // ---- keys ----
  void strokes(std::vector<std::uint8_t> codes) { pc_->strokes(codes); }
  // A chord as the harness names it ("alt+f1", "esc").
  void press(const std::string& chord) { pc_->press(chord); }
  void type(const std::string& text) { pc_->type(text); }
  void command(const std::string& line) {
    type(line);
    press("enter");
  }

  // ---- the screen and the machine ----
  std::string row(int r) const {
    std::string out;
    for (int c = 0; c < 80; ++c) {
      out += static_cast<char>(pc_->machine().memory().read8(platform::kColourTextSegment,
                                                             static_cast<std::uint16_t>(((r - 1) * 80 + c) * 2)));
    }
    return out;
  }
  bool screen_shows(const std::string& text) const {
    for (int r = 1; r <= 25; ++r) {
      if (row(r).find(text) != std::string::npos) return true;
    }
    return false;
  }
  MachineSnapshot snapshot() {
    MachineSnapshot s;
    const auto raw = m().memory().raw();
    s.vectors.assign(raw.begin(), raw.begin() + 0x400);
    s.low_area.assign(raw.begin() + 0x501, raw.begin() + 0x522);
    s.screen.assign(raw.begin() + 0xB8000, raw.begin() + 0xB8000 + 4000);
    s.video_data.assign(raw.begin() + 0x449, raw.begin() + 0x463);
    s.pic_mask = m().pic().mask();
    s.blocks = dos_of_pc().arena().blocks();
    return s;
  }
  FarPtr vector(std::uint8_t n) { return m().vector(n); }
  std::uint16_t kernel_psp() const { return kernel_psp_; }
  std::uint16_t mcb_size(std::uint16_t segment) {
    for (const auto& b : dos_of_pc().arena().blocks()) {
      if (b.segment == segment) return b.paragraphs;
    }
    return 0;
  }
  bool owns_memory(std::uint16_t owner) {
    for (const auto& b : dos_of_pc().arena().blocks()) {
      if (b.owner == owner) return true;
    }
    return false;
  }
  static int host_descriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
      while (::readdir(d) != nullptr) ++n;
      ::closedir(d);
    }
    return n;
  }

  // Starts POPTEST with this tail and lets it go resident.
  void go_resident(const std::string& tail = "hot=8,104") {
    command("POPTEST " + tail);
    ticks(1);  // the settle countdown of the installation runs out
  }
  // The hot key Alt+F1 and, as the interrupted program waits at the prompt, the idle pop-up.
  void alt_f1() { press("alt+f1"); }

  // The kernel's tests look at a machine stop themselves.
  class KernelPc : public quillbox::testing::TestPc {
   public:
    explicit KernelPc(platform::MachineSettings settings) : TestPc(std::move(settings), programs()) {}

   protected:
    void after_run() override {}

   private:
    static platform::dos::ProgramRegistry programs() {
      platform::dos::ProgramRegistry programs = quillbox::testing::test_shell_programs();
      programs.add({"REMOVE", quillbox::testing::TestProcess::kDataParagraphs, run_remove});
      return programs;
    }
  };

  platform::MachineSettings settings_;
  test::ScratchDirectory scratch_{"qx-kernel"};
  std::filesystem::path drive_ = scratch_.path;
  // The drivers go after the PC, whose machine may still unwind contexts that use them.
  std::unique_ptr<platform::EmsDriver> ems_;
  std::unique_ptr<platform::MouseDriver> mouse_;
  std::unique_ptr<KernelPc> pc_;

  // The pop-up routine; by default the pop-up waits for a key and then sleeps again.
  PopupRoutine on_popup_ = [](Popup& p) { wait_for_key(p.m); };
  std::vector<PopupSeen> popups_;
  std::vector<KeySeen> keys_seen_;
  std::vector<std::string> poptest_said_;
  std::uint16_t kernel_psp_ = 0;

 private:
  void install_missing_drivers() {
    if (settings_.ems_pages > 0 && m().vector(platform::kEmsVector).is_null()) {
      ems_ = std::make_unique<platform::EmsDriver>(m(), settings_.ems_pages);
      dos_of_pc().register_device(platform::dos::CharacterDevice{platform::kEmsDeviceName, nullptr, nullptr, nullptr, nullptr, 0});
    }
    if (settings_.mouse && m().vector(platform::kMouseVector).is_null()) mouse_ = std::make_unique<platform::MouseDriver>(m());
  }

  // ---- POPTEST ----
  // Data segment offsets of its variables.
  static constexpr std::uint16_t kName = 0x100, kStatus = 0x120, kScan = 0x122, kShift = 0x124, kPath = 0x130;

  struct PoptestOptions {
    std::int16_t id = 4711;
    std::int16_t shift = 8, scan = 0x68;
    bool check_only = false;
    std::optional<std::string> swap_path;
    std::int16_t sleep_status = 0;
  };
  static PoptestOptions parse_tail(const std::string& tail) {
    PoptestOptions o;
    std::size_t at = 0;
    while (at < tail.size()) {
      while (at < tail.size() && tail[at] == ' ') ++at;
      const std::size_t end = std::min(tail.find(' ', at), tail.size());
      const std::string word = tail.substr(at, end - at);
      at = end;
      if (word.rfind("ID=", 0) == 0 || word.rfind("id=", 0) == 0) o.id = static_cast<std::int16_t>(std::stoi(word.substr(3)));
      if (word.rfind("HOT=", 0) == 0 || word.rfind("hot=", 0) == 0) {
        const std::string v = word.substr(4);
        o.shift = static_cast<std::int16_t>(std::stoi(v.substr(0, v.find(','))));
        o.scan = static_cast<std::int16_t>(std::stoi(v.substr(v.find(',') + 1)));
      }
      if (word == "CHECK" || word == "check") o.check_only = true;
      if (word.rfind("SWAP=", 0) == 0 || word.rfind("swap=", 0) == 0) o.swap_path = word.substr(5);
      if (word == "NORETRACE" || word == "noretrace") o.sleep_status = 100;
    }
    return o;
  }

  void say(Machine& m, const ProgramEntry& e, const std::string& text) {
    poptest_said_.push_back(text);
    m.memory().write_asciiz(e.data_segment, 0x200, text + "\r\n$");
    Regs r = function(0x09);
    r.ds = e.data_segment;
    r.dx = 0x200;
    dos(m, r);
  }

  void run_poptest(Machine& m, const ProgramEntry& e) {
    kernel_psp_ = e.kernel_psp;
    Kernel kernel(m, e.kernel_psp);
    auto& mem = m.memory();
    console::StringVar name(mem, FarPtr{e.data_segment, kName}, 20);
    console::WordVar status(mem, FarPtr{e.data_segment, kStatus});
    console::WordVar scan(mem, FarPtr{e.data_segment, kScan});
    console::WordVar shift(mem, FarPtr{e.data_segment, kShift});
    console::StringVar path(mem, FarPtr{e.data_segment, kPath}, 80);
    const std::string tail = mem.read_asciiz(e.psp_copy, 0x81, mem.read8(e.psp_copy, 0x80));
    const PoptestOptions options = parse_tail(tail.substr(0, mem.read8(e.psp_copy, 0x80)));

    name.set("POPTEST");
    kernel.check_resident(name, options.id, status);
    if (options.check_only || status.get() != 0) {
      say(m, e, "check resident " + std::to_string(status.get()));
      return;
    }
    kernel.prepare_expanded_memory_swapping(status);
    if (status.get() != 0 && options.swap_path) {
      path.set(*options.swap_path);
      kernel.prepare_disk_swapping(path, status);
      say(m, e, "disk swapping " + std::to_string(status.get()));
    }
    kernel.set_swap_file_prefix(name);
    scan.set(options.scan);
    shift.set(options.shift);
    status.set(options.sleep_status);
    for (;;) {
      kernel.sleep(scan, shift, status);
      if (status.get() != 0 && status.get() != 1) {
        say(m, e, "Stay-Res Error " + std::to_string(status.get()));
        return;
      }
      Popup p{m, kernel, e, PopupSeen{scan.get(), shift.get(), status.get(), m.ticks()}};
      popups_.push_back(p.seen);
      on_popup_(p);
    }
  }

  // ---- REMOVE ----
  // The removal request on the kernel interrupt. A resident copy that takes it ends this process
  // itself after its notice; coming back means nobody answered.
  static void run_remove(Machine& m, const platform::dos::ProcessStart& start) {
    constexpr std::uint16_t kRemovalRequest = 0xFFFE;
    quillbox::testing::TestProcess p(m, start.psp);
    if (p.dos(function(0x35, kKernelInterrupt)).es != 0) {
      Regs r;
      r.ax = kRemovalRequest;
      r.bx = kRemovalRequest;
      m.int_(kKernelInterrupt, r);
    }
    p.print_line("No resident copy answered the removal request.");
  }

  // ---- KEYWAIT ----
  void run_keywait(Machine& m, const platform::dos::ProcessStart& s) {
    const auto data = static_cast<std::uint16_t>(s.psp + 0x10);
    Regs dta = function(0x1A);
    dta.ds = data;
    dta.dx = 0x0040;
    dos(m, dta);
    const bool mouse = !m.vector(0x33).is_null();
    if (mouse) exchange_mouse_handler(m, kKeywaitMouseHandler, kKeywaitMouseMask);
    for (;;) {
      const std::uint16_t key = wait_for_key(m);
      const Regs got_dta = dos(m, function(0x2F));
      const Regs got_psp = dos(m, function(0x62));
      std::pair<FarPtr, std::uint16_t> handler{};
      if (mouse) {
        handler = exchange_mouse_handler(m, FarPtr{}, 0);
        exchange_mouse_handler(m, handler.first, handler.second);
      }
      keys_seen_.push_back(KeySeen{key, got_psp.bx, FarPtr{got_dta.es, got_dta.bx}, handler.first, handler.second});
      if ((key & 0xFF) == 0x1B) return;
    }
  }
};

}  // namespace quillbox::kernel::testing
