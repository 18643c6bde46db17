// Drive faults at every step: each fault (not ready, write-protected, full) on each drive (C: and
// the shared S:), switched on at each disk access of sending, reading, erasing, printing, a
// pop-up that swaps to disk files and the start-up. Whatever strikes, DOS never asks "Abort,
// Retry, Fail?", no file changes except the one the step writes, the recipient's file keeps its
// records whole, and afterwards the hot key brings the form again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string_view>
#include <vector>

#include "delivery/message_files.h"
#include "platform/host/cp437.h"
#include "station/prompt/reliability_station.h"

namespace quillbox::testing {
namespace {

using platform::dos::FaultKind;

enum class Step { Send, Read, Erase, Print, PrintOffline, Swap, StartUp };

struct Operation {
  const char* name;
  Step step;
  bool disk_swapping;  // no expanded memory: the swap files lie on the faulted drive
  std::string_view drives;  // the drives the step reaches; a fault can strike only there
  std::string_view written;  // the drives it writes to, where a write-protected or full one fails it too
};

const Operation kOperations[] = {
    {"send", Step::Send, false, "CS", "CS"},
    {"read (F1)", Step::Read, false, "S", ""},
    {"erase (F5)", Step::Erase, false, "S", "S"},
    {"print (F6)", Step::Print, false, "S", ""},
    {"print (F6), printer off", Step::PrintOffline, false, "S", ""},
    {"pop-up swapping to disk", Step::Swap, true, "CS", "CS"},
    {"start-up", Step::StartUp, false, "C", ""},
    {"start-up swapping to disk", Step::StartUp, true, "CS", "CS"},
};

bool reaches(const Operation& op, char drive) { return op.drives.find(drive) != std::string_view::npos; }

// The fault kinds DOS must report at least once among a drive's cases: a drive not ready fails
// any access, a write-protected or full one only the writes.
std::vector<FaultKind> kinds_reported(const Operation& op, char drive) {
  if (op.written.find(drive) == std::string_view::npos) return {FaultKind::NotReady};
  return {FaultKind::NotReady, FaultKind::WriteProtect, FaultKind::FullAfter};
}

// Bytes a full drive still takes: part of a line, part of a record.
constexpr std::uint32_t kPartRoom[] = {1, 200};

// A send to a shared drive with a little room left cuts the append short.
bool short_append(const Operation& op, char drive) { return op.step == Step::Send && drive == 'S'; }

// The fewest fault cases a drive a step reaches gets: each kind at its first access, and a full
// drive with each part of a record's room (but for the short append, which has a test of its own).
std::size_t fewest_cases(const Operation& op, char drive) {
  return 3 + (short_append(op, drive) ? 0 : std::size(kPartRoom));
}

constexpr int kSettleLimit = 40;  // ticks

const char* kind_name(FaultKind k) {
  switch (k) {
    case FaultKind::NotReady: return "not ready";
    case FaultKind::WriteProtect: return "write-protected";
    case FaultKind::FullAfter: return "full";
    case FaultKind::None: break;
  }
  return "none";
}

constexpr const char* kSwapFailure = "Error during swap with expanded memory or disk file.";
const std::string kEraseBytes = std::string(80, ' ') + "\r\n\x1A";
const std::string kOwnFile = "ALICE.MSG", kRecipientFile = "BOB.MSG";

std::size_t first_difference(const std::string& a, const std::string& b) {
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

bool is_swap_file(const std::string& name) { return name.size() == 4 && name.rfind("SR", 0) == 0; }
std::string staging_host_name() { return platform::cp437_to_utf8(delivery::kStagingFileName.substr(3)); }

void send_note(ReliabilityStation& st, const std::string& recipient) {
  st.pop_up();
  st.type("Joe\n\n\nn\n\n\n\n\n\n" + recipient + "\n");
  st.press("f10");
}

// The shared files every case starts from: two records each for ALICE and BOB, sent for real.
std::map<std::string, std::string> seed_shared_files() {
  TempDirectory shared;
  ReliabilityStation st(shared.path);
  st.start_qx();
  for (const char* to : {"ALICE", "BOB", "ALICE", "BOB"}) send_note(st, to);
  return files_in(shared.path);
}

void put_files(const fs::path& dir, const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : files) std::ofstream(dir / name, std::ios::binary) << bytes;
}

bool printing(ReliabilityStation& st) { return st.shows("Printing...  "); }

void run_step(ReliabilityStation& st, Step step) {
  switch (step) {
    case Step::Send: send_note(st, "BOB"); break;
    case Step::Read:
      st.pop_up();
      st.press("f1");
      for (int i = 0; i < 3; ++i) st.press("pgdn");
      st.press("esc");
      break;
    case Step::Erase:
      st.pop_up();
      st.press("f5");
      st.press("esc");
      break;
    case Step::Print:
    case Step::PrintOffline:
      st.pop_up();
      st.press("f6");
      for (int i = 0; i < 400 && printing(st); ++i) st.ticks(1);
      st.press("esc");
      break;
    case Step::Swap:
      st.pop_up();
      st.press("esc");
      st.settle();
      break;
    case Step::StartUp: st.start_qx(); break;
  }
}

// What a step needs before the fault is armed: a pop-up that swaps comes over a program that
// holds all free memory and waits for a key (a failed swap ends that program).
void prepare_step(ReliabilityStation& st, Step step) {
  if (step == Step::Swap) st.type("FILLMEM\r");
}

// The memory of the program a pop-up interrupts but for its process block (which its own end
// and its key handling change). Whether the program goes on or a swap failure ends it, every
// byte must come back as it was: DOS leaves a freed block's contents alone.
class InterruptedMemory {
 public:
  explicit InterruptedMemory(ReliabilityStation& st) : st_(st) {
    const std::uint16_t psp = st.pc().dos().current_psp();
    for (const auto& b : st.pc().dos().arena().blocks())
      if (b.owner == psp && b.segment != psp) blocks_.push_back({b.segment, bytes(b.segment, b.paragraphs)});
  }
  std::size_t blocks() const { return blocks_.size(); }
  std::size_t bytes_changed() const {
    std::size_t changed = 0;
    for (const auto& [segment, was] : blocks_) {
      const std::vector<std::uint8_t> now = bytes(segment, static_cast<std::uint16_t>(was.size() / 16));
      for (std::size_t i = 0; i < was.size(); ++i) changed += now[i] != was[i];
    }
    return changed;
  }

 private:
  std::vector<std::uint8_t> bytes(std::uint16_t segment, std::uint16_t paragraphs) const {
    const auto all = st_.machine().memory().raw().subspan(segment * 16u, paragraphs * 16u);
    return {all.begin(), all.end()};
  }

  ReliabilityStation& st_;
  std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> blocks_;
};

struct Outcome {
  std::map<std::string, std::string> c, s;
  std::string printed;
  int accesses = 0;
  int reported = 0;  // failures DOS reported for the armed fault
};

struct Case {
  const Operation* op;
  char drive;
  std::optional<ArmedFault> fault;
  std::string label() const {
    std::string s = std::string(op->name) + ", drive " + drive + ":";
    if (fault) s += std::string(", ") + kind_name(fault->kind) + " at access " + std::to_string(fault->at);
    if (fault && fault->kind == FaultKind::FullAfter) s += " with " + std::to_string(fault->room) + " bytes of room";
    return s;
  }
};

// The files a step may change, and how.
class FileRules {
 public:
  FileRules(const Case& c, const std::map<std::string, std::string>& clean_shared)
      : c_(c), clean_recipient_(clean_shared.count(kRecipientFile) ? clean_shared.at(kRecipientFile) : "") {}

  void check_drive(char drive, const std::map<std::string, std::string>& before,
                   const std::map<std::string, std::string>& after) const {
    for (const auto& [name, bytes] : after) {
      if (writes(drive, name)) continue;
      const auto was = before.find(name);
      if (was == before.end()) {
        ADD_FAILURE() << c_.label() << ": new file " << drive << ":" << name;
        continue;
      }
      if (drive == 'S' && name == kRecipientFile) {
        EXPECT_TRUE(bytes == was->second || bytes == clean_recipient_)
            << c_.label() << ": the recipient's file is neither as it was nor grown by the whole record ("
            << was->second.size() << " -> " << bytes.size() << " bytes, first change at "
            << first_difference(was->second, bytes) << ")";
      } else if (drive == 'S' && name == kOwnFile && c_.op->step == Step::Erase) {
        EXPECT_TRUE(bytes == was->second || kEraseBytes.rfind(bytes, 0) == 0)
            << c_.label() << ": the own file is neither as it was nor (part of) the erase line ("
            << was->second.size() << " -> " << bytes.size() << " bytes, first change at "
            << first_difference(was->second, bytes) << ")" << ::testing::PrintToString(bytes.substr(0, 100));
      } else {
        EXPECT_EQ(bytes, was->second) << c_.label() << ": " << drive << ":" << name << " changed";
      }
    }
    for (const auto& [name, bytes] : before)
      if (!writes(drive, name) && !after.count(name)) ADD_FAILURE() << c_.label() << ": " << drive << ":" << name << " gone";
  }

 private:
  // Files the step itself writes, whose contents a fault may leave in any state.
  bool writes(char drive, const std::string& name) const {
    if (c_.op->disk_swapping && drive == c_.drive && is_swap_file(name)) return true;
    return drive == 'C' && c_.op->step == Step::Send && name == staging_host_name();
  }

  const Case& c_;
  std::string clean_recipient_;
};

class FaultMatrix : public ::testing::Test {
 protected:
  // One station through one step with one fault, checked throughout.
  Outcome run_case(const Case& c, const std::map<std::string, std::string>& clean_shared) {
    TempDirectory shared;
    put_files(shared.path, seed_);
    ReliabilitySetup setup;
    if (c.op->disk_swapping) {
      setup.ems_pages = 0;
      setup.swap_drive = c.drive;
    }
    ReliabilityStation st(shared.path, setup);
    if (c.op->step != Step::StartUp) st.start_qx();
    if (c.op->step == Step::PrintOffline) st.machine().printer().set_state(platform::PrinterState::Offline);
    prepare_step(st, c.op->step);
    const auto c_before = files_in(st.drive_c()), s_before = files_in(shared.path);
    std::optional<InterruptedMemory> interrupted;
    if (c.op->step == Step::Swap) {
      interrupted.emplace(st);
      EXPECT_GT(interrupted->blocks(), 0u) << c.label() << ": the interrupted program holds no memory";
    }

    st.arm(c.fault);
    run_step(st, c.op->step);
    Outcome out;
    out.accesses = st.accesses(c.drive);
    ++cases_run_;
    if (!c.fault) {  // the clean run only measures
      out.s = files_in(shared.path);
      return out;
    }
    EXPECT_TRUE(st.fault_struck()) << c.label() << ": the fault never struck";
    out.reported = st.faults_reported();

    st.clear_faults();
    // Whatever is still going on (a printout, the bell of a swap-failure message) ends first.
    for (int i = 0; i < kSettleLimit && !st.at_prompt(); ++i) st.ticks(1);
    for (int i = 0; i < 6 && !st.at_prompt(); ++i) {
      st.press("esc");
      st.ticks(2);
    }
    EXPECT_FALSE(st.machine().stopped()) << c.label() << ": " << st.machine().fault_report();
    EXPECT_TRUE(st.at_prompt()) << c.label() << ": no way back to the prompt\n" << st.harness().screen();
    EXPECT_FALSE(st.saw_dos_question()) << c.label() << "\n" << st.harness().screen();
    if (interrupted) {
      EXPECT_EQ(interrupted->bytes_changed(), 0u) << c.label() << ": the interrupted program's memory came back changed";
    }

    const FileRules rules(c, clean_shared);
    rules.check_drive('C', c_before, files_in(st.drive_c()));
    rules.check_drive('S', s_before, files_in(shared.path));

    st.machine().printer().set_state(platform::PrinterState::Ready);
    st.pop_up();
    if (!st.form_shown() && c.op->step == Step::StartUp) {
      // A failed start-up leaves nothing resident; QX starts again, on a fresh command line.
      st.type("\r");
      st.start_qx();
      st.pop_up();
    }
    if (!st.form_shown() && c.op->step == Step::Swap && st.shows(kSwapFailure)) {
      // A failed swap takes the program out and ends the interrupted one; the prompt still runs
      // programs.
      ++removed_by_swap_failure_;
      st.type("\rFILLMEM\r");
      EXPECT_FALSE(st.at_prompt()) << c.label() << ": no program runs after the swap failure\n"
                                   << st.harness().screen();
      st.press("esc");
      EXPECT_TRUE(st.at_prompt()) << c.label();
      return out;
    }
    EXPECT_TRUE(st.form_shown()) << c.label() << ": the hot key brings no form\n" << st.harness().screen();
    st.press("esc");
    st.ticks(1);
    EXPECT_TRUE(st.at_prompt()) << c.label();
    EXPECT_FALSE(st.saw_dos_question()) << c.label() << "\n" << st.harness().screen();
    return out;
  }

  // Every disk access of the clean run, for each fault; a full drive also with a little room.
  std::vector<Case> cases_for(const Operation& op, char drive, int accesses) {
    std::vector<Case> cases;
    for (FaultKind kind : {FaultKind::NotReady, FaultKind::WriteProtect, FaultKind::FullAfter})
      for (int at = 1; at <= accesses; ++at) cases.push_back({&op, drive, ArmedFault{drive, kind, 0, at}});
    if (!short_append(op, drive))
      for (std::uint32_t room : kPartRoom) cases.push_back({&op, drive, ArmedFault{drive, FaultKind::FullAfter, room, 1}});
    return cases;
  }

  // Every operation of `steps` on the drives it reaches; the failing cases are named, and the
  // run stops after a few of them. A drive a step never reaches has no access for a fault to
  // strike at: it is left out, and its clean run shows that the step really leaves it alone.
  // Gives the number of fault cases run, which must be at least the fewest the table asks for.
  std::size_t run_matrix(const std::function<bool(const Operation&)>& included) {
    seed_ = seed_shared_files();
    EXPECT_EQ(seed_.size(), 2u);
    std::size_t faulted = 0, fewest = 0;
    int failing = 0;
    for (const Operation& op : kOperations) {
      if (!included(op)) continue;
      for (char drive : {'C', 'S'}) {
        const Outcome clean = run_case({&op, drive, std::nullopt}, {});
        if (!reaches(op, drive)) {
          EXPECT_EQ(clean.accesses, 0) << op.name << " reaches drive " << drive << ":";
          continue;
        }
        EXPECT_GT(clean.accesses, 0) << op.name << " never reaches drive " << drive << ":";
        fewest += fewest_cases(op, drive);
        std::set<FaultKind> reported;  // the kinds DOS failed an access for
        for (const Case& c : cases_for(op, drive, clean.accesses)) {
          const bool failed_before = HasFailure();
          try {
            if (run_case(c, clean.s).reported > 0) reported.insert(c.fault->kind);
          } catch (const std::exception& e) {
            ADD_FAILURE() << c.label() << ": " << e.what();
          }
          ++faulted;
          if (!failed_before && HasFailure()) std::printf("first failing case: %s\n", c.label().c_str());
          if (HasFailure() && ++failing >= kFailingCasesShown) return faulted;
        }
        for (FaultKind kind : kinds_reported(op, drive))
          EXPECT_TRUE(reported.count(kind)) << op.name << ", drive " << drive << ": DOS never reported a "
                                             << kind_name(kind) << " drive, so none of those cases tried anything";
        std::printf("%-26s drive %c: %2d disk accesses in the clean run\n", op.name, drive, clean.accesses);
      }
    }
    EXPECT_GE(faulted, fewest) << "fault cases run";
    return faulted;
  }

  static constexpr int kFailingCasesShown = 3;
  std::map<std::string, std::string> seed_;
  int cases_run_ = 0;
  int removed_by_swap_failure_ = 0;
};

TEST_F(FaultMatrix, NoFaultAtAnyStepAsksDosCorruptsAFileOrLeavesTheStationUnusable) {
  const std::size_t faulted = run_matrix([](const Operation& op) { return op.step != Step::Swap; });
  std::printf("fault cases run: %zu (%d station runs with the clean ones)\n", faulted, cases_run_);
}

// Whichever access of the exchange with the swap files fails, on the way in or back, the
// interrupted program's memory comes back whole before the failure ends it, so DOS frees it on a
// whole memory chain and loads the next program.
TEST_F(FaultMatrix, APopUpSwappingToDiskSurvivesAFaultAtAnyStep) {
  const std::size_t faulted = run_matrix([](const Operation& op) { return op.step == Step::Swap; });
  std::printf("fault cases run: %zu, the program removed by a swap failure in %d\n", faulted, removed_by_swap_failure_);
}

// A send that finds only part of a record's room on the shared drive takes the part back: the
// recipient's file keeps its old end.
TEST_F(FaultMatrix, ASendToAFullSharedDriveNeverLeavesPartOfARecord) {
  seed_ = seed_shared_files();
  const Outcome clean = run_case({&kOperations[0], 'S', std::nullopt}, {});
  for (std::uint32_t room : kPartRoom) {
    const Case c{&kOperations[0], 'S', ArmedFault{'S', FaultKind::FullAfter, room, 1}};
    EXPECT_GT(run_case(c, clean.s).reported, 0) << c.label() << ": DOS took the whole record";
  }
}

// A swap failure over the bare prompt ends the first shell; a new one starts at once, runs
// programs and is the primary one again: EXIT there switches the station off.
TEST_F(FaultMatrix, ASwapFailureOverThePromptLeavesTheShellRunning) {
  TempDirectory shared;
  ReliabilitySetup setup;
  setup.ems_pages = 0;
  ReliabilityStation st(shared.path, setup);
  st.start_qx();
  st.arm(ArmedFault{'C', FaultKind::NotReady, 0, 1});
  st.pop_up();
  st.clear_faults();
  for (int i = 0; i < kSettleLimit && !st.at_prompt(); ++i) st.ticks(1);
  EXPECT_TRUE(st.shows(kSwapFailure));
  EXPECT_FALSE(st.pc().machine().powered_off());
  st.type("\rFILLMEM\r");
  EXPECT_FALSE(st.at_prompt()) << "no program runs\n" << st.harness().screen();
  st.press("esc");
  ASSERT_TRUE(st.at_prompt()) << st.harness().screen();
  st.type("EXIT\r");
  EXPECT_TRUE(st.pc().machine().powered_off()) << st.harness().screen();
}

}  // namespace
}  // namespace quillbox::testing
