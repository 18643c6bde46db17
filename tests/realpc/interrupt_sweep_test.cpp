// QX.EXE on the virtual PC's x86 core, interrupted after a chosen instruction: the path of a user
// (QX installed, REGCHK started over it, a pop-up that sends a note, one left with Esc, REGCHK
// ended) runs once, and at every sweep point (every `stride` instructions of it) the process forks;
// the child raises one extra interrupt there (a timer tick, or a keyboard interrupt for a key let
// go) and runs the rest of the path on a copy of the drives. Each child must end as the parent
// does: the same screen and message file, REGCHK's registers found unchanged, its memory the same
// after Esc as before the pop-up, and no stop. Environment (for scripts/interrupt_sweep.sh):
//   QUILLBOX_SWEEP_STRIDE  instructions between sweep points (default: the path over kDefaultRuns)
//   QUILLBOX_SWEEP_PHASE   the first point (default: the day's number modulo the stride, so that
//                          runs on other days reach other instructions)
//   QUILLBOX_SWEEP_FROM / QUILLBOX_SWEEP_TO   the part of the path swept (instruction counts)
//   QUILLBOX_SWEEP_JOBS    children at a time (default 2)
//   QUILLBOX_SWEEP_RESIDENT  1: only points whose next instruction lies in QX's resident block
//                          (its handlers and the pop-up's switching and swapping code)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/test_pc.h"
#include "fixtures/test_shell.h"
#include "realpc/dosbox/dosbox_session.h"

namespace quillbox::realpc_test {
namespace {

namespace fs = std::filesystem;
using quillbox::testing::read_bytes;

constexpr std::uint64_t kDefaultRuns = 120;
constexpr int kDefaultJobs = 2;
constexpr int kTimerIrq = 0;
// F12 let go while no key is down: the BIOS and QX's hot-key watch pass a release over.
constexpr std::uint8_t kKeyLetGo = 0xD8;
// A child that has not ended by then is stuck (a path runs in well under a second).
constexpr unsigned kChildLimitSeconds = 600;
// REGCHK's stack, at the top of its segment, holds interrupt frames that come and go.
constexpr std::uint32_t kStackWindowStart = 0xF000, kSegmentBytes = 0x10000;
constexpr std::uint32_t kUnusedStart = 0x1000;  // REGCHK's code and data end well below
constexpr int kCounterSpread = 3;  // bytes either side of one that changed as REGCHK ran: its counter

enum class Extra { Timer, Keyboard };

// What a run of the path ends with; a run is sound when it equals the uninterrupted one.
struct Outcome {
  std::string fault;         // the machine's stop report; empty when it ran to the end
  std::string screen;        // characters and attributes at the end
  std::string message_file;  // S:\BOB.MSG
  std::string registers;     // REGCHK's verdict, without its loop count
  std::string memory;        // empty, or the first byte of REGCHK's block that the pop-ups changed

  std::vector<std::string*> fields() { return {&fault, &screen, &message_file, &registers, &memory}; }
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::string serialise(Outcome o) {
  std::string out;
  for (const std::string* f : o.fields()) out += std::to_string(f->size()) + "\n" + *f;
  return out;
}

Outcome parse(const std::string& text) {
  Outcome o;
  std::size_t at = 0;
  for (std::string* f : o.fields()) {
    const std::size_t line_end = text.find('\n', at);
    if (line_end == std::string::npos) return Outcome{"no outcome written", {}, {}, {}, {}};
    const std::size_t size = std::stoul(text.substr(at, line_end - at));
    *f = text.substr(line_end + 1, size);
    at = line_end + 1 + size;
  }
  return o;
}

// The first differing line of `a` against `b`, with its number (0-based).
std::string first_different_line(const std::string& a, const std::string& b) {
  std::istringstream as(a), bs(b);
  std::string la, lb;
  for (int line = 0;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(as, la)), more_b = static_cast<bool>(std::getline(bs, lb));
    if (!more_a && !more_b) return "none";
    if (la != lb || more_a != more_b) return "line " + std::to_string(line) + ": " + la;
  }
}

// What went wrong in a run, in one line.
std::string verdict(const Outcome& o, const Outcome& expected) {
  std::string out;
  if (o.fault != expected.fault) out += " fault: " + o.fault;
  if (o.registers != expected.registers) out += " REGCHK: " + o.registers;
  if (o.memory != expected.memory) out += " memory: " + o.memory;
  if (o.message_file != expected.message_file) out += " (message file differs)";
  if (o.screen != expected.screen) out += " (screen differs)";
  return out;
}

// The verdict with the message file and the first line of the screen that differ.
std::string describe(const Outcome& o, const Outcome& expected) {
  std::string out = verdict(o, expected);
  if (o.message_file != expected.message_file) out += "\nmessage file:\n" + o.message_file;
  if (o.screen != expected.screen) out += "\nscreen, " + first_different_line(o.screen, expected.screen);
  return out;
}

std::uint64_t from_environment(const char* name, std::uint64_t otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::stoull(value) : otherwise;
}

// A descriptor of this process on a file or directory under the drives, with its flags and offset.
struct OpenFile {
  int fd;
  fs::path relative;  // below the drives
  int flags;
  off_t offset;
};

// Every descriptor of this process that names a file or directory under `drives`, as it stands
// now. Taken before the fork: the parent goes on at once, and a file it removes or an offset it
// moves after the fork is removed or moved for the child's shared descriptor too.
std::vector<OpenFile> open_files_under(const fs::path& drives) {
  const std::string prefix = fs::canonical(drives).string();
  std::vector<int> numbers;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) numbers.push_back(std::stoi(entry.path().filename()));
  std::vector<OpenFile> files;
  for (const int fd : numbers) {
    std::error_code ec;
    const std::string target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
    if (ec || target.compare(0, prefix.size(), prefix) != 0) continue;
    if (target.size() > prefix.size() && target[prefix.size()] != '/') continue;
    files.push_back({fd, fs::path(target.substr(prefix.size())).relative_path(), ::fcntl(fd, F_GETFL),
                     ::lseek(fd, 0, SEEK_CUR)});
  }
  return files;
}

// Each of `files` opened again on its copy under `copy`, in the same number, with the same flags
// and offset: the drives (held open from the start) and files open at the fork go on in the copy.
void move_open_files(const std::vector<OpenFile>& files, const fs::path& copy) {
  for (const OpenFile& f : files) {
    const int kept = f.flags & (O_ACCMODE | O_APPEND | O_PATH | O_DIRECTORY | O_NONBLOCK);
    const int reopened = ::open((copy / f.relative).c_str(), kept | O_CLOEXEC);
    if (reopened < 0) _exit(3);
    if (f.offset > 0) ::lseek(reopened, f.offset, SEEK_SET);
    if (::dup3(reopened, f.fd, O_CLOEXEC) < 0) _exit(3);
    ::close(reopened);
  }
}

// The sweep points of one pass and the children forked at them.
class Sweep {
 public:
  Sweep(Extra extra, std::uint64_t first, std::uint64_t stride, std::uint64_t last, int jobs, fs::path work)
      : extra_(extra), first_(first), stride_(stride), last_(last), jobs_(jobs), work_(std::move(work)) {}

  // Only points whose next instruction lies in [first, end) (linear addresses) fork; the others
  // pass by.
  void only_within(std::uint32_t first, std::uint32_t end) { region_ = {first, end}; }

  void arm(platform::Machine& m, const fs::path& drives) {
    drives_ = drives;
    if (first_ <= last_) m.core().at_instruction(first_, [this, &m](platform::FarPtr at) { at_point(m, first_, at); });
  }
  bool in_child() const { return child_point_.has_value(); }
  // The drives this process works on: the parent's, or a child's copy.
  const fs::path& drives() const { return drives_; }

  [[noreturn]] void end_child(const Outcome& o) {
    std::ofstream(work_ / ("outcome-" + std::to_string(*child_point_)), std::ios::binary) << serialise(o);
    _exit(0);
  }

  // After the parent's own run: every child's outcome by its point.
  std::map<std::uint64_t, Outcome> collect() {
    while (!running_.empty()) reap_one();
    return std::move(outcomes_);
  }
  std::uint64_t points() const { return next_instructions_.size(); }
  // Where the instruction after a point lay (the interrupted code's CS:IP).
  platform::FarPtr next_instruction(std::uint64_t point) const { return next_instructions_.at(point); }

 private:
  void at_point(platform::Machine& m, std::uint64_t point, platform::FarPtr next) {
    if (region_ && (next.linear() < region_->first || next.linear() >= region_->second)) {
      arm_after(m, point);
      return;
    }
    while (static_cast<int>(running_.size()) >= jobs_) reap_one();
    const fs::path copy = work_ / ("drives-" + std::to_string(point));
    fs::copy(drives_, copy, fs::copy_options::recursive);
    const std::vector<OpenFile> open_files = open_files_under(drives_);
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t pid = ::fork();
    if (pid == 0) {
      child_point_ = point;
      ::alarm(kChildLimitSeconds);
      move_open_files(open_files, copy);
      drives_ = copy;
      if (extra_ == Extra::Timer) {
        m.pic().raise(kTimerIrq);
      } else {
        m.keyboard().push(kKeyLetGo);
      }
      return;
    }
    if (pid < 0) std::abort();
    running_[pid] = point;
    next_instructions_[point] = next;
    arm_after(m, point);
  }

  void arm_after(platform::Machine& m, std::uint64_t point) {
    const std::uint64_t later = point + stride_;
    if (later <= last_) m.core().at_instruction(later, [this, &m, later](platform::FarPtr at) { at_point(m, later, at); });
  }

  void reap_one() {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, 0);
    if (pid < 0) std::abort();
    const std::uint64_t point = running_.at(pid);
    running_.erase(pid);
    const fs::path written = work_ / ("outcome-" + std::to_string(point));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      outcomes_[point] = parse(read_bytes(written));
    } else {
      outcomes_[point].fault = WIFSIGNALED(status) ? "child ended by signal " + std::to_string(WTERMSIG(status))
                                                   : "child ended with status " + std::to_string(WEXITSTATUS(status));
    }
    fs::remove(written);
    fs::remove_all(work_ / ("drives-" + std::to_string(point)));
  }

  Extra extra_;
  std::uint64_t first_, stride_, last_;
  int jobs_;
  fs::path work_, drives_;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> region_;
  std::optional<std::uint64_t> child_point_;
  std::map<pid_t, std::uint64_t> running_;
  std::map<std::uint64_t, Outcome> outcomes_;
  std::map<std::uint64_t, platform::FarPtr> next_instructions_;
};

// The test PC of a sweep: a stop is part of the outcome, not a failure of the step.
class SweptPc : public quillbox::testing::TestPc {
 public:
  using TestPc::TestPc;

 protected:
  void after_run() override {}
};

// REGCHK's block (the largest one that owns itself: a .COM program gets the largest free one).
platform::dos::MemoryBlock regchk_block(platform::Pc& pc) {
  platform::dos::MemoryBlock largest;
  for (const auto& b : pc.dos().arena().blocks())
    if (b.owner == b.segment && b.paragraphs > largest.paragraphs) largest = b;
  return largest;
}

std::vector<std::uint8_t> regchk_memory(platform::Pc& pc) {
  const platform::dos::MemoryBlock block = regchk_block(pc);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(block.paragraphs) * 16);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = pc.machine().memory().read8(block.segment * 16u + static_cast<std::uint32_t>(i));
  return bytes;
}

// What REGCHK does not use of its block (above its code and data, below its stack window, and
// all beyond its segment) under a pattern that differs from byte to byte: left as it was, it
// would hold what QX's image left there at its load, the very bytes a pop-up swaps in.
void fill_unused_memory(platform::Pc& pc) {
  const platform::dos::MemoryBlock block = regchk_block(pc);
  const std::uint32_t base = block.segment * 16u, end = base + block.paragraphs * 16u;
  for (std::uint32_t at = base + kUnusedStart; at < end; ++at) {
    if (at >= base + kStackWindowStart && at < base + kSegmentBytes) continue;
    pc.machine().memory().write8(at, quillbox::testing::test_shell::fill_pattern(at));
  }
}

// QX's resident block as linear addresses: the block that holds its timer handler.
std::pair<std::uint32_t, std::uint32_t> resident_block(platform::Pc& pc) {
  const std::uint16_t handler = pc.machine().vector(0x08).segment;
  for (const auto& b : pc.dos().arena().blocks())
    if (handler >= b.segment && handler < b.segment + b.paragraphs) return {b.segment * 16u, (b.segment + b.paragraphs) * 16u};
  return {0, 0};
}

// Bytes that may change while REGCHK runs: its loop count (near the bytes that changed between
// two looks at an undisturbed REGCHK) and its stack window.
std::vector<bool> changing_bytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::vector<bool> changing(a.size(), false);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    for (std::size_t j = i >= kCounterSpread ? i - kCounterSpread : 0; j <= i + kCounterSpread && j < a.size(); ++j) changing[j] = true;
  }
  for (std::size_t i = kStackWindowStart; i < kSegmentBytes && i < a.size(); ++i) changing[i] = true;
  return changing;
}

std::string first_difference(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                             const std::vector<bool>& changing) {
  if (before.size() != after.size()) return "REGCHK's block changed size";
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (changing[i] || before[i] == after[i]) continue;
    char text[80];
    std::snprintf(text, sizeof text, "offset %05zXh in REGCHK's block: %02X, was %02X", i, after[i], before[i]);
    return text;
  }
  return {};
}

std::string screen_with_attributes(const platform::Harness& h) {
  std::string out = h.screen();
  for (int row = 0; row < 25; ++row) out += h.attributes_hex(row) + "\n";
  return out;
}

// "loops LLLLLLLL changes CCCCCCCC first RRR found VVVVVVVV": all but the loop count.
std::string registers_verdict(const fs::path& report) {
  const std::string text = read_bytes(report);
  const std::size_t changes = text.find("changes");
  return changes == std::string::npos ? "no REGCHK.TXT: " + text : text.substr(changes);
}

struct SweepCase {
  const char* name;
  int ems_pages;
  Extra extra;
};
void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

class InterruptSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  void SetUp() override {
    if (std::string(QX_EXE).empty()) GTEST_SKIP() << "QX.EXE is not built (nasm or a 16-bit g++ missing)";
    if (std::getenv("QUILLBOX_THREAD_CONTEXTS") != nullptr) GTEST_SKIP() << "a fork keeps one thread of the contexts";
  }

  // A fresh pair of drives under `dir`: QXD.EXE, REGCHK.COM and BOB's QX.CFG on C:, BOB.MSG on S:.
  static void lay_out_drives(const fs::path& dir) {
    fs::create_directories(dir / "c");
    fs::create_directories(dir / "s");
    fs::copy_file(QX_EXE, dir / "c" / "QXD.EXE");  // QX would start the station's own program
    fs::copy_file(REGCHK_COM, dir / "c" / "REGCHK.COM");
    std::ofstream(dir / "c" / "QX.CFG", std::ios::binary) << kBobsConfiguration;
    std::ofstream(dir / "s" / "BOB.MSG", std::ios::binary) << "\x1a";
  }

  // The user's path on drives laid out under `dir`; `sweep`, when given, is armed at its start and
  // a child it forks ends inside (its outcome written, the process gone).
  Outcome run_path(const fs::path& dir, Sweep* sweep, std::uint64_t* instructions = nullptr,
                   std::pair<std::uint32_t, std::uint32_t>* resident = nullptr) {
    platform::MachineSettings settings;
    settings.drives['C'] = dir / "c";
    settings.drives['S'] = dir / "s";
    platform::ClockStart clock;  // far from a minute's turn: an extra tick changes no time shown
    clock.year = 1991, clock.month = 6, clock.day = 3, clock.hour = 10, clock.minute = 0, clock.second = 0;
    settings.clock = clock;
    settings.ems_pages = GetParam().ems_pages;
    SweptPc pc(settings, quillbox::testing::test_shell_programs());
    pc.boot();
    pc.machine().set_host_turn_check([] { return true; });  // REGCHK never waits for a key
    if (sweep != nullptr) sweep->arm(pc.machine(), dir);
    Outcome o;
    try {
      walk(pc, o);
      if (resident != nullptr) *resident = resident_block(pc.pc());
    } catch (const std::exception& e) {
      o.fault = e.what();
    }
    const fs::path drives = sweep != nullptr ? sweep->drives() : dir;
    o.screen = screen_with_attributes(pc.harness());
    o.message_file = read_bytes(drives / "s" / "BOB.MSG");
    o.registers = registers_verdict(drives / "c" / "REGCHK.TXT");
    if (instructions != nullptr) *instructions = pc.machine().core().instructions();
    if (sweep != nullptr && sweep->in_child()) sweep->end_child(o);
    return o;
  }

  static void walk(SweptPc& pc, Outcome& o) {
    pc.command("QXD");
    pc.ticks(20);
    pc.command("REGCHK H");
    pc.ticks(5);
    fill_unused_memory(pc.pc());
    const auto first_look = regchk_memory(pc.pc());
    pc.ticks(5);
    const auto before = regchk_memory(pc.pc());
    const auto changing = changing_bytes(first_look, before);
    pop_up_and_send(pc);
    pop_up_and_leave(pc);
    o.memory = first_difference(before, regchk_memory(pc.pc()), changing);
    pc.press("f11");  // REGCHK ends
    pc.ticks(5);
  }

  static void pop_up_and_send(SweptPc& pc) {
    pc.press("alt+q");
    pc.ticks(20);
    pc.type("Dave Smith");
    pc.press("enter");
    pc.type("Initech");
    pc.press("enter");
    pc.type("5550001234");
    pc.press("enter");
    pc.type("y");        // urgent
    pc.press("space");   // telephoned
    for (int box = 1; box <= 6; ++box) pc.press("enter");  // on to the recipient
    pc.type("BOB");
    pc.press("enter");
    pc.press("f10");
    pc.ticks(40);
  }

  static void pop_up_and_leave(SweptPc& pc) {
    pc.press("alt+q");
    pc.ticks(20);
    pc.press("esc");
    pc.ticks(20);
  }
};

TEST_P(InterruptSweep, AnExtraInterruptAfterAnyInstructionLeavesTheProgramAndTheResultAsTheyWere) {
  test::ScratchDirectory scratch{"qx-sweep"};
  lay_out_drives(scratch.path / "plain");
  std::uint64_t length = 0;
  std::pair<std::uint32_t, std::uint32_t> resident;
  const Outcome plain = run_path(scratch.path / "plain", nullptr, &length, &resident);
  ASSERT_EQ(plain.fault, "");
  EXPECT_EQ(plain.registers.substr(0, 16), "changes 00000000") << plain.registers;
  EXPECT_EQ(plain.memory, "");
  EXPECT_NE(plain.message_file.find("Dave Smith"), std::string::npos) << plain.message_file;

  const std::uint64_t stride = std::max<std::uint64_t>(1, from_environment("QUILLBOX_SWEEP_STRIDE", length / kDefaultRuns));
  const auto today = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::hours>(std::chrono::system_clock::now().time_since_epoch()).count() / 24);
  const std::uint64_t from = from_environment("QUILLBOX_SWEEP_FROM", 0);
  const std::uint64_t first = from + from_environment("QUILLBOX_SWEEP_PHASE", today % stride);
  const std::uint64_t last = std::min(length, from_environment("QUILLBOX_SWEEP_TO", length));
  const int jobs = static_cast<int>(from_environment("QUILLBOX_SWEEP_JOBS", kDefaultJobs));

  lay_out_drives(scratch.path / "swept");
  Sweep sweep(GetParam().extra, first, stride, last, jobs, scratch.path);
  if (from_environment("QUILLBOX_SWEEP_RESIDENT", 0) != 0) sweep.only_within(resident.first, resident.second);
  const auto started = std::chrono::steady_clock::now();
  const Outcome parent = run_path(scratch.path / "swept", &sweep);
  const auto outcomes = sweep.collect();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(parent, plain) << "the parent's own run, with its forks but no extra interrupt, differs:" << describe(parent, plain);

  // The unsound runs, the first few in full and all of them by what went wrong.
  std::uint64_t unsound = 0;
  std::map<std::string, std::vector<std::uint64_t>> by_verdict;
  for (const auto& [point, o] : outcomes) {
    if (o == plain) continue;
    if (++unsound <= 5) {
      ADD_FAILURE() << "extra interrupt after instruction " << point << " (before " << sweep.next_instruction(point).to_string()
                    << "):" << describe(o, plain);
    }
    by_verdict[verdict(o, plain)].push_back(point);
  }
  for (const auto& [what, points] : by_verdict) {
    std::printf("  %zu runs, after instructions %llu .. %llu:%s\n", points.size(), static_cast<unsigned long long>(points.front()),
                static_cast<unsigned long long>(points.back()), what.c_str());
  }
  EXPECT_EQ(unsound, 0u) << "runs that differ from the uninterrupted one (first 5 above)";
  EXPECT_EQ(outcomes.size(), sweep.points());
  std::printf("sweep %s: path %llu instructions, %llu runs (points %llu..%llu every %llu), %llu unsound, %.1f s\n",
              GetParam().name, static_cast<unsigned long long>(length), static_cast<unsigned long long>(outcomes.size()),
              static_cast<unsigned long long>(first), static_cast<unsigned long long>(last),
              static_cast<unsigned long long>(stride), static_cast<unsigned long long>(unsound), seconds);
}

INSTANTIATE_TEST_SUITE_P(MediaAndInterrupts, InterruptSweep,
                         ::testing::Values(SweepCase{"ExpandedMemoryTimer", 64, Extra::Timer},
                                           SweepCase{"DiskSwappingTimer", 0, Extra::Timer},
                                           SweepCase{"ExpandedMemoryKeyboard", 64, Extra::Keyboard},
                                           SweepCase{"DiskSwappingKeyboard", 0, Extra::Keyboard}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillbox::realpc_test
