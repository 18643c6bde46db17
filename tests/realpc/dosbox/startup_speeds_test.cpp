// QX.EXE starts at every processor speed a user's DOSBox may run: DOSBox's default (no `cycles`
// line: `auto`, which runs a real-mode program at 3000 cycles a millisecond), `max` and fixed
// speeds from 1000 to 200000, with and without expanded memory, typed at the prompt after MEM as
// well as from AUTOEXEC. In each it goes resident (the prompt comes back, MEM's drop is its
// resident part), pops up and sends a note, and REMOVE gives its memory back. The sessions run a
// few at a time: DOSBox at `max` takes a whole core.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <thread>

#include "realpc/dosbox/dosbox_note.h"
#include "realpc/dosbox/dosbox_session.h"
#include "realpc/resident_size.h"

namespace quillbox::realpc_test {
namespace {

constexpr const char* kSpeeds[] = {"", "max", "fixed 1000", "fixed 3000", "fixed 10000", "fixed 20000", "fixed 200000"};
constexpr int kSessionsAtOnce = 3;
// At 1000 cycles the form takes longer for a key than the session's typist leaves it.
constexpr char kSlowestSpeed[] = "fixed 1000";
constexpr std::chrono::milliseconds kKeyDelayAtTheSlowestSpeed{250};

struct StartCase {
  std::string cycles;
  bool expanded_memory;
  bool typed_at_prompt;

  std::string name() const {
    return (cycles.empty() ? std::string("default speed") : "cycles=" + cycles) + (expanded_memory ? ", EMS" : ", disk swapping") +
           (typed_at_prompt ? ", typed at the prompt" : ", from AUTOEXEC");
  }
};

// QX typed at the prompt, true once the prompt is back. QX's start-up takes the keys typed while
// it runs, which at a slow speed may be a command typed after it: the command that writes a
// marker is typed again, under a new name, until one has run.
bool typed_and_back(DosBoxSession& dos, const std::string& command) {
  constexpr std::chrono::seconds kTypeAgainAfter{5};
  dos.type(command);
  dos.key("Return");
  for (int attempt = 0; attempt < DosBoxSession::kWaitLimit / kTypeAgainAfter; ++attempt) {
    const std::string marker = "BACK" + std::to_string(attempt) + ".TXT";
    dos.type("ECHO x > " + marker);
    dos.key("Return");
    if (dos.wait_for_file(marker, kTypeAgainAfter)) return true;
  }
  return false;
}

// What went wrong in one case, or nothing.
std::string run_case(const StartCase& c, const fs::path& configuration) {
  std::vector<std::string> autoexec = {"MEM > MEM0.TXT"};
  if (!c.typed_at_prompt) autoexec.insert(autoexec.end(), {"QX", "MEM > MEM1.TXT"});
  DosBoxSession dos({QX_EXE, REMOVE_COM, configuration}, autoexec, {}, DosBoxMachine{c.expanded_memory, c.cycles});
  if (c.cycles == kSlowestSpeed) dos.set_key_delay(kKeyDelayAtTheSlowestSpeed);
  if (!dos.wait_until_ready()) return "AUTOEXEC did not finish";
  if (c.typed_at_prompt && !typed_and_back(dos, "QX")) return "the prompt did not come back after QX";
  if (c.typed_at_prompt && !dos.run_at_prompt("MEM > MEM1.TXT")) return "MEM did not run after QX";
  const auto before_kb = free_conventional_kb(dos.read_file("MEM0.TXT"));
  const auto resident_kb = free_conventional_kb(dos.read_file("MEM1.TXT"));
  if (!before_kb || !resident_kb) return "no MEM figures";
  const double expected_kb = resident_kb_by_file(QX_EXE, c.expanded_memory);
  if (std::abs(*before_kb - *resident_kb - expected_kb) > 1.0)  // MEM counts whole KB
    return "MEM's drop is " + std::to_string(*before_kb - *resident_kb) + " KB, not the resident part's " + std::to_string(expected_kb);
  if (!pop_up_and_send(dos, "CAROL", "Speed Test")) return "no note in S:\\CAROL.MSG";
  if (!dos.run_at_prompt("REMOVE > REMOVE.TXT")) return "the prompt did not come back after REMOVE";
  if (dos.read_file("REMOVE.TXT") != "Quillbox removed from memory.") return "REMOVE said: " + dos.read_file("REMOVE.TXT");
  return "";
}

TEST(QxAtEveryDosBoxSpeed, GoesResidentPopsUpSendsAndIsRemoved) {
  if (const auto missing = missing_dosbox_tools()) GTEST_SKIP() << *missing;
  if (std::string(QX_EXE).empty()) GTEST_SKIP() << "QX.EXE is not built (nasm or a 16-bit g++ missing)";
  test::ScratchDirectory scratch{"qx-cfg"};
  const fs::path configuration = scratch.path / "QX.CFG";
  std::ofstream(configuration, std::ios::binary) << kBobsConfiguration;

  std::vector<StartCase> cases;
  for (const char* speed : kSpeeds)
    for (const bool expanded_memory : {true, false})
      for (const bool typed : {true, false}) cases.push_back({speed, expanded_memory, typed});
  std::vector<std::string> failures(cases.size());
  for (std::size_t first = 0; first < cases.size(); first += kSessionsAtOnce) {
    std::vector<std::thread> sessions;
    for (std::size_t i = first; i < std::min(cases.size(), first + kSessionsAtOnce); ++i)
      sessions.emplace_back([&, i] {
        try {
          failures[i] = run_case(cases[i], configuration);
        } catch (const std::exception& e) {
          failures[i] = e.what();
        }
      });
    for (auto& s : sessions) s.join();
  }
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(failures[i], "") << cases[i].name();
}

}  // namespace
}  // namespace quillbox::realpc_test
