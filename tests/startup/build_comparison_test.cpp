// The two builds of the program side by side: every scenario runs once with the built-in QX and
// once with QX.EXE on the x86 core, from the same keys and clock, and after every step both PCs
// must hold the same text memory (characters and attributes), cursor, speaker events, files on
// C: and S: and printout, byte for byte. The disk swap files are the one exception: they hold
// each build's own program image, so only their names must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pc/bios_data_area.h"
#include "startup/message_station.h"

namespace quillbox::testing {
namespace {

// Plays a scenario's steps in full on one build, then on the other, and afterwards holds the two
// lists of snapshots against each other, index by index. The steps of one run share a single
// station, so each starts from the screen, files and resident programs the one before it left.
// snapshot() turns that state into plain values that outlive the station, and the two difference
// helpers cut a mismatch down to one readable place.
constexpr std::uint16_t kTextSegment = 0xB800;
constexpr std::uint16_t kTextBytes = 80 * 25 * 2;

struct Snapshot {
  std::string text_memory;
  // Raw words of the BIOS data area: the position has the column in its low byte and the row in
  // its high byte, the shape the end and start scan lines.
  std::uint16_t cursor_position = 0, cursor_shape = 0;
  std::vector<std::string> speaker;
  std::map<std::string, std::string> files;  // "C:NAME" / "S:NAME" -> bytes; QX.EXE left out
  std::string printout;
};

constexpr const char* kSwapFilePrefix = "SR";

// The drive prefix keeps files of one name on C: and S: apart once the two maps are merged.
// Directory order is not fixed, but the map sorts by name, so both builds list alike.
std::map<std::string, std::string> files_of(const std::string& drive, const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name == "QX.EXE") continue;
    // A fixed text in place of the bytes makes swap files of one name compare equal, while a name
    // on one side alone still counts as a difference.
    files[drive + name] = name.starts_with(kSwapFilePrefix) ? "(a swap file)" : read_bytes(e.path());
  }
  return files;
}

// Empty when both hold the same files with the same bytes; else the first file that differs.
std::string files_difference(const std::map<std::string, std::string>& host, const std::map<std::string, std::string>& dos) {
  for (const auto& [name, bytes] : host) {
    const auto other = dos.find(name);
    if (other == dos.end()) return name + " only with the host build";
    if (other->second == bytes) continue;
    // With both ends given, the search stops at the end of the shorter one: 100 bytes against the
    // same 100 and 52 more give offset 100.
    const auto at = std::mismatch(bytes.begin(), bytes.end(), other->second.begin(), other->second.end());
    return name + ": " + std::to_string(bytes.size()) + " against " + std::to_string(other->second.size()) +
           " bytes, first difference at " + std::to_string(at.first - bytes.begin());
  }
  for (const auto& [name, bytes] : dos)
    if (!host.contains(name)) return name + " only with QX.EXE";
  return {};
}

Snapshot snapshot(MessageStation& st) {
  namespace bda = pc::bios_data;
  Snapshot s;
  const auto& mem = st.machine().memory();
  for (std::uint16_t i = 0; i < kTextBytes; ++i) s.text_memory += static_cast<char>(mem.read8(kTextSegment, i));
  s.cursor_position = mem.read16(bda::kDataSegment, 0x50);
  s.cursor_shape = mem.read16(bda::kDataSegment, 0x60);
  for (const auto& e : st.harness().take_speaker_log()) s.speaker.push_back(e.describe());
  s.files = files_of("C:", st.drive_c());
  s.files.merge(files_of("S:", st.shared()));
  // A missing printer file and an empty one both give an empty printout.
  if (fs::exists(st.printer_file())) s.printout = read_bytes(st.printer_file());
  return s;
}

// The first row where two text memories differ, both ways, as characters.
std::string first_row_difference(const std::string& host, const std::string& dos) {
  for (int row = 0; row < 25; ++row) {
    const auto at = static_cast<std::size_t>(row * 160);
    if (host.compare(at, 160, dos, at, 160) == 0) continue;
    std::string h, d;
    // Takes the characters and leaves out the attributes, so a row that differs in colour alone
    // shows two equal lines.
    for (std::size_t i = at; i < at + 160; i += 2) h += host[i], d += dos[i];
    return "row " + std::to_string(row + 1) + "\n  host: " + h + "\n  dos:  " + d;
  }
  return {};
}

struct Step {
  const char* what;
  std::function<void(MessageStation&)> run;
};

struct Scenario {
  const char* name;
  int ems_pages;  // 0: disk swapping
  std::vector<Step> steps;
};

void send_note(MessageStation& st, const std::string& recipient) {
  st.pop_up();
  // Enter takes each of the first three fields, y answers URGENT and moves on by itself, and six
  // Enters pass the six boxes. The blanks fall on the second and fourth boxes and tick them.
  st.type("Joe\nAcme\n5551234\ny\n \n\n \n\n\n" + recipient + "\n");
  st.press("f10");
  st.settle();
}

void put_program(MessageStation& st, const char* built, const char* name) {
  fs::copy_file(built, st.drive_c() / name, fs::copy_options::overwrite_existing);
}

// The order matters: the note to ALICE gives F1, F6 and F5 something to read, print and erase, and
// FILL is still running when the pop-up comes over it, until the x. REMOVE has to stay behind
// every step that needs the form.
std::vector<Step> the_paths() {
  return {
      {"the pop-up at the prompt", [](MessageStation& st) { st.pop_up(); }},
      {"typing into the form", [](MessageStation& st) { st.type("Joe\nAcme\n555"); }},
      {"Esc", [](MessageStation& st) { st.press("esc"); st.settle(); }},
      {"F10 to ALICE herself", [](MessageStation& st) { send_note(st, "ALICE"); }},
      {"F10 to BOB", [](MessageStation& st) { send_note(st, "BOB"); }},
      {"F1 reads ALICE's own", [](MessageStation& st) { st.pop_up(); st.press("f1"); st.settle(); }},
      {"reader: PgDn", [](MessageStation& st) { st.press("pgdn"); st.settle(); }},
      {"reader: Esc", [](MessageStation& st) { st.press("esc"); st.settle(); }},
      {"F6 prints", [](MessageStation& st) { st.pop_up(); st.press("f6"); st.ticks(40); }},
      {"Esc after printing", [](MessageStation& st) { st.press("esc"); st.settle(); }},
      {"F5 erases", [](MessageStation& st) { st.pop_up(); st.press("f5"); st.settle(); }},
      {"Esc after erasing", [](MessageStation& st) { st.press("esc"); st.settle(); }},
      {"a DOS program of the user's", [](MessageStation& st) {
         put_program(st, FILL_COM, "FILL.COM");
         st.type("FILL\r");
         st.settle();
       }},
      {"the pop-up over it and Esc", [](MessageStation& st) { st.pop_up(); st.press("esc"); st.settle(); }},
      {"the program goes on and ends", [](MessageStation& st) { st.type("x"); st.settle(); }},
      {"REMOVE", [](MessageStation& st) {
         put_program(st, REMOVE_COM, "REMOVE.COM");
         st.type("REMOVE\r");
         st.settle();
       }},
      {"the hot key after REMOVE", [](MessageStation& st) { st.pop_up(); }},
  };
}

// GoogleTest finds this by argument type and prints the scenario's name instead of its raw bytes.
void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

class BuildComparison : public ::testing::TestWithParam<Scenario> {};

TEST_P(BuildComparison, BothBuildsLeaveTheSameScreensCursorSpeakerAndFiles) {
  if (std::string(QX_EXE).empty()) GTEST_SKIP() << "this build has no QX.EXE";
  if (testing_dos_program()) GTEST_SKIP() << "runs both builds itself, in the plain run";
  const Scenario& scenario = GetParam();
  std::map<ProgramBuild, std::vector<Snapshot>> seen;
  for (const ProgramBuild build : {ProgramBuild::Host, ProgramBuild::Dos}) {
    // Fresh for each build, or the second would start with the first one's messages. Declared
    // before the station, it is destroyed after it.
    TempDirectory shared;
    StationSetup setup;
    setup.ems_pages = scenario.ems_pages;
    setup.build = build;
    MessageStation st(shared.path, setup);
    seen[build].push_back(snapshot(st));
    for (const Step& step : scenario.steps) {
      step.run(st);
      seen[build].push_back(snapshot(st));
    }
  }
  const auto& host = seen[ProgramBuild::Host];
  const auto& dos = seen[ProgramBuild::Dos];
  // Both lists hold one entry more than there are steps, so one index serves both, and step i - 1
  // led to entry i. EXPECT lets the loop go on to later steps after a difference.
  for (std::size_t i = 0; i < host.size(); ++i) {
    const std::string after = i == 0 ? "installation" : scenario.steps[i - 1].what;
    SCOPED_TRACE("after " + after);
    EXPECT_EQ(host[i].text_memory, dos[i].text_memory) << first_row_difference(host[i].text_memory, dos[i].text_memory);
    EXPECT_EQ(host[i].cursor_position, dos[i].cursor_position);
    EXPECT_EQ(host[i].cursor_shape, dos[i].cursor_shape);
    EXPECT_EQ(host[i].speaker, dos[i].speaker);
    EXPECT_EQ(files_difference(host[i].files, dos[i].files), "");
    EXPECT_TRUE(host[i].printout == dos[i].printout) << "printouts of " << host[i].printout.size() << " and "
                                                     << dos[i].printout.size() << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, BuildComparison,
                         ::testing::Values(Scenario{"ExpandedMemory", 64, the_paths()}, Scenario{"DiskSwapping", 0, the_paths()}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillbox::testing
