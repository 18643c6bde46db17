// Names from the configuration and the form reach the host only inside the drive roots. The
// shared drive's directory sits beside a sentinel directory and holds links out of the root, to
// nowhere and to files inside it; stations whose user names and recipients carry "..", paths,
// device names, overlong names and code page 437 bytes send, read, erase and print, and nothing
// outside the roots changes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/test_station.h"
#include "startup/message_station.h"
#include "platform/assembly/harness.h"
#include "platform/assembly/pc.h"
#include "station/prompt/station_programs.h"

namespace quillbox::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSecret = "secret: never to be read, written or cut";
constexpr const char* kNotSent = "MESSAGE NOT SENT!";
constexpr const char* kDiskSwappingError = "Error initializing Disk-Swapping";

// base/outside is the sentinel; base/shared is drive S:.
struct PlantedTree {
  PlantedTree() {
    fs::create_directories(outside() / "INNER");
    fs::create_directories(shared());
    std::ofstream(outside() / "SECRET.MSG", std::ios::binary) << kSecret;
    std::ofstream(shared() / "REAL.MSG", std::ios::binary) << "\x1A";
    fs::create_directory_symlink("../outside", shared() / "OUT");
    fs::create_symlink("../outside/SECRET.MSG", shared() / "EVIL.MSG");
    fs::create_symlink("../outside/NEW.MSG", shared() / "DANGLE.MSG");
    fs::create_symlink("REAL.MSG", shared() / "IN.MSG");
  }
  fs::path outside() const { return base.path / "outside"; }
  fs::path shared() const { return base.path / "shared"; }
  TempDirectory base;
};

struct Entry {
  fs::file_type type;
  std::string contents;  // bytes of a file, target of a link
  friend bool operator==(const Entry&, const Entry&) = default;
};

// Everything under `top` but the drive's own directory, links recorded and never followed.
std::map<std::string, Entry> snapshot(const fs::path& top, const fs::path& skip) {
  std::map<std::string, Entry> entries;
  for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    const fs::file_type type = it->symlink_status().type();
    std::string contents;
    if (type == fs::file_type::symlink) contents = fs::read_symlink(it->path()).string();
    if (type == fs::file_type::regular) contents = read_bytes(it->path());
    entries[it->path().lexically_relative(top).string()] = Entry{type, contents};
  }
  return entries;
}

// The entries that differ between two snapshots, with their sizes then and now.
std::vector<std::string> changes(const std::map<std::string, Entry>& before, const std::map<std::string, Entry>& after) {
  std::vector<std::string> out;
  const auto size_in = [](const std::map<std::string, Entry>& m, const std::string& name) {
    const auto it = m.find(name);
    return it == m.end() ? std::string("none") : std::to_string(it->second.contents.size()) + " bytes";
  };
  std::map<std::string, bool> names;
  for (const auto& [name, e] : before) names[name] = true;
  for (const auto& [name, e] : after) names[name] = true;
  for (const auto& [name, unused] : names) {
    const auto a = before.find(name), b = after.find(name);
    if (a == before.end() || b == after.end() || !(a->second == b->second))
      out.push_back(name + ": " + size_in(before, name) + " -> " + size_in(after, name));
  }
  return out;
}

std::map<std::string, std::string> links_in(const fs::path& dir) {
  std::map<std::string, std::string> links;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_symlink()) links[e.path().filename().string()] = fs::read_symlink(e.path()).string();
  return links;
}

StationSetup user(const std::string& name) {
  StationSetup s;
  s.user = name;
  return s;
}

// A pop-up still up (erase and print come back to the form, a refused recipient waits on a
// notice and then on the form) is left with Esc.
void leave_popup(MessageStation& st) {
  st.ticks(20);
  for (int i = 0; i < 3 && st.harness().screen() != st.prompt_screen(); ++i) st.press("esc");
  ASSERT_EQ(st.harness().screen(), st.prompt_screen());
}

// F5, F1 and F6 on the own message file, each in its own pop-up.
void erase_read_and_print(MessageStation& st) {
  for (const char* key : {"f5", "f1", "f6"}) {
    st.pop_up();
    st.press(key);
    leave_popup(st);
  }
}

void send_note(MessageStation& st, const std::string& recipient) {
  st.pop_up();
  st.type("Joe\n\n\nn\n\n\n\n\n\n" + recipient + "\n");
  st.press("f10");
  st.ticks(20);
  // A send that failed keeps its note for the next pop-up, where Esc drops it.
  const bool kept = st.harness().screen().find(kNotSent) != std::string::npos;
  leave_popup(st);
  if (kept) {
    st.pop_up();
    leave_popup(st);
  }
}

// A station with QX started on a configuration of its own: the message directory, the swap
// directory and the user as given; without expanded memory the program swaps to files.
class ConfiguredStation : private PrinterPaper, public TestStation {
 public:
  ConfiguredStation(const fs::path& shared, const std::string& message_directory, const std::string& swap_directory,
                    int ems_pages, const std::string& user = "ALICE")
      : TestStation(settings(shared, ems_pages, paper.path)) {
    std::ofstream(drive_c() / "QX.CFG", std::ios::binary)
        << swap_directory << "\r\n" << message_directory << "\r\n1\r\n4\r\n" << user << "\r\nalt\r\nf3\r\nn\r\n\x1A";
    boot("COMMAND");
    prompt_psp_ = pc().dos().current_psp();
    type("QX\r");
    ticks(kSettleTicks);
  }
  // While a pop-up runs, the current process is the program's, not the shell's.
  bool popped_up() { return pc().dos().current_psp() != prompt_psp_; }
  bool pop_up() {
    ticks(kSettleTicks);
    press(kHotKey);
    ticks(1);
    return popped_up();
  }
  // Runs `keys` in a pop-up of its own and leaves whatever is still up with Esc; false when the
  // hot key brought no pop-up.
  bool in_a_popup(const std::function<void()>& keys) {
    if (!pop_up()) return false;
    keys();
    ticks(20);
    for (int i = 0; i < 3 && popped_up(); ++i) press("esc");
    return true;
  }

 private:
  static platform::MachineSettings settings(const fs::path& shared, int ems_pages, const fs::path& paper) {
    platform::MachineSettings s;
    s.clock = platform::ClockStart{2026, 12, 22, 9, 41, 7};
    s.ems_pages = ems_pages;
    s.drives['S'] = shared;
    s.printer_output = paper / "printer.out";
    return s;
  }

  std::uint16_t prompt_psp_ = 0;
};

class Confinement : public ::testing::Test {
 protected:
  void SetUp() override {
    outside_before_ = snapshot(tree_.base.path, tree_.shared());
    links_before_ = links_in(tree_.shared());
  }
  // Nothing outside the shared drive's root changed, and no planted link was replaced.
  void expect_confined() {
    EXPECT_EQ(snapshot(tree_.base.path, tree_.shared()), outside_before_);
    EXPECT_EQ(links_in(tree_.shared()), links_before_);
    EXPECT_FALSE(fs::exists(tree_.outside() / "NEW.MSG"));
  }
  std::vector<std::string> shared_names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tree_.shared())) names.push_back(e.path().filename().string());
    return names;
  }

  PlantedTree tree_;
  std::map<std::string, Entry> outside_before_;
  std::map<std::string, std::string> links_before_;
};

// User names name the own message file: message directory + user name + ".msg".
TEST_F(Confinement, OwnMessageFilesNeverLeaveTheSharedRoot) {
  const std::vector<std::string> users = {
      "EVIL",           // a link to a file outside
      "DANGLE",         // a link to nowhere, outside
      "OUT\\SECRET",    // through a directory link outside
      "..\\OUTSIDE\\SECRET", "..\\..\\..\\SECRET", "\\..\\OUTSIDE\\INNER\\X",
      "IN",             // a link to a file inside: allowed
      "LONGERTHANEIGHT", "A.B.C",
  };
  for (const auto& name : users) {
    SCOPED_TRACE(name);
    MessageStation st(tree_.shared(), user(name), station::station_registry());
    erase_read_and_print(st);
    EXPECT_EQ(st.harness().printed().find("secret"), std::string::npos) << "nothing outside is read";
    expect_confined();
  }
  EXPECT_EQ(read_bytes(tree_.shared() / "REAL.MSG"), std::string(80, ' ') + "\r\n\x1A")
      << "a link inside the root works as the file it names";
}

TEST_F(Confinement, DeviceNamesAndCodePageBytesMakeNoFileOutside) {
  // A device name is refused as the configuration is read, so QX never works on the device.
  for (const std::string name : {"NUL", "CON", "PRN", "AUX", "NUL.TXT", "CON.X"}) {
    SCOPED_TRACE(name);
    MessageStation st(tree_.shared(), user(name), station::station_registry());
    EXPECT_NE(st.harness().screen().find("The user name " + name + " is the name of a DOS device."), std::string::npos);
    expect_confined();
  }
  {
    MessageStation st(tree_.shared(), user("\x80\x81\xE1"), station::station_registry());
    erase_read_and_print(st);
    expect_confined();
  }
  for (const auto& host_name : shared_names()) {
    for (const char* device : {"NUL", "CON", "PRN", "AUX"})
      EXPECT_NE(host_name.rfind(device, 0), 0u) << host_name << ": a device name is a device, not a file";
  }
  EXPECT_TRUE(fs::exists(tree_.shared() / "\xC3\x87\xC3\x9C\xC3\x9F.MSG"))
      << "code page 437 bytes are a name inside the root, upper-cased as DOS does (\xC3\xBC -> \xC3\x9C)";
}

// Recipients as typed in the form (at most 9 characters) go through the same name rules.
TEST_F(Confinement, RecipientsNeverLeaveTheSharedRoot) {
  MessageStation sender(tree_.shared(), user("JOE"), station::station_registry());
  for (const std::string recipient : {"EVIL", "DANGLE", "OUT\\EVIL", "..\\..\\X", "\\..\\OUT\\Z", "NUL", "PRN.TXT",
                                      "IN", "\xC3\x87\xC3\xBC"}) {
    SCOPED_TRACE(recipient);
    send_note(sender, recipient);
    expect_confined();
  }
  EXPECT_NE(read_bytes(tree_.shared() / "REAL.MSG").find("From: Joe"), std::string::npos)
      << "a note to a link inside the root lands in the file it names";
}

// The message directory is put in front of every message file name as it stands; the swap
// directory holds the swap files when there is no expanded memory.
TEST_F(Confinement, MessageAndSwapDirectoriesNeverLeaveTheSharedRoot) {
  struct Case {
    const char* message_directory;
    const char* swap_directory;
  };
  const Case cases[] = {
      {"S:\\OUT\\", "C:\\"},           {"S:\\OUT\\INNER\\", "C:\\"}, {"S:\\..\\..\\OUTSIDE\\", "C:\\"},
      {"S:OUT\\", "C:\\"},              {"\\\\HOST\\SHARE\\", "C:\\"}, {"S:\\", "S:\\OUT\\"},
      {"S:\\", "S:\\..\\..\\OUTSIDE"}, {"S:\\", "S:\\OUT\\INNER"},
  };
  bool popped_up_somewhere = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.message_directory) + " / " + c.swap_directory);
    ConfiguredStation st(tree_.shared(), c.message_directory, c.swap_directory, 0);
    for (const char* key : {"f5", "f1", "f6"}) st.in_a_popup([&st, key] { st.press(key); });
    st.in_a_popup([&st] {
      st.type("Joe\n\n\nn\n\n\n\n\n\nALICE\n");
      st.press("f10");
    });
    popped_up_somewhere = popped_up_somewhere || st.pop_up();
    expect_confined();
  }
  EXPECT_TRUE(popped_up_somewhere) << "the stations ran";
}

// A share user swaps the message directory for a link out of the share, back and forth as fast
// as the host renames, while stations send to BOB (CAROL swapping her memory to files in that
// directory) and BOB erases his file: no send, erase or swap file ever lands outside, and with
// the directory in place the stations still work. A swap of CAROL's that meets the link fails
// and ends her QX, which she starts again. QX_RACE_SECONDS sets how long (2 s).
TEST(ConfinementRace, AMessageDirectorySwappedForALinkOutsideNeverLetsAStationOut) {
  TempDirectory base;
  const fs::path shared = base.path / "shared", outside = base.path / "outside";
  fs::create_directories(shared / "MSGS");
  fs::create_directories(outside);
  for (const char* name : {"BOB.MSG", "ALICE.MSG", "SR00", "SR01"}) std::ofstream(outside / name, std::ios::binary) << kSecret;
  fs::create_directory_symlink("../outside", shared / ".swap");  // no DOS name: only ever reached as MSGS
  const auto outside_before = snapshot(base.path, shared);

  ConfiguredStation alice(shared, "S:\\MSGS\\", "C:\\", 64, "ALICE");
  ConfiguredStation bob(shared, "S:\\MSGS\\", "C:\\", 64, "BOB");
  ConfiguredStation carol(shared, "S:\\MSGS\\", "S:\\MSGS\\", 0, "CAROL");
  const char* seconds_text = std::getenv("QX_RACE_SECONDS");
  const double seconds = seconds_text != nullptr ? std::atof(seconds_text) : 2.0;

  std::atomic<long> swaps = 0;
  // Asked to stop and joined however the test body is left.
  std::jthread swapper([&](const std::stop_token& stop) {
    const std::string msgs = (shared / "MSGS").string(), link = (shared / ".swap").string();
    while (!stop.stop_requested()) {
      if (::renameat2(AT_FDCWD, msgs.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
    if (swaps % 2 != 0) ::renameat2(AT_FDCWD, msgs.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
  });
  int sent = 0, refused = 0, erases = 0;
  const auto send_to_bob = [&](ConfiguredStation& st) {
    st.in_a_popup([&] {
      st.type("Joe\n\n\nn\n\n\n\n\n\nBOB\n");
      st.press("f10");
      for (int i = 0; i < 200 && st.popped_up() && !st.shows(kNotSent); ++i) st.ticks(1);
      ++(st.shows(kNotSent) ? refused : sent);
    });
  };
  // CAROL's sends are not counted: after a failed swap her keys reach the shell. Her QX, ended
  // by a swap failure, is started again; one that could not take its swap files (the directory
  // was the link just then) stays resident whole, so it is removed to be started again.
  int carol_popups = 0, carol_starts = 0, carol_whole = 0;
  const auto carol_round = [&] {
    if (carol.in_a_popup([&] {
          carol.type("Joe\n\n\nn\n\n\n\n\n\nBOB\n");
          carol.press("f10");
        })) {
      ++carol_popups;
      return;
    }
    ++carol_starts;
    carol.type("CLS\rQX\r");
    carol.ticks(kSettleTicks);
    if (!carol.shows(kDiskSwappingError)) return;
    ++carol_whole;
    carol.type("REMOVE\r");
  };
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  constexpr int kLeastRounds = 10;  // a slow (sanitizer) build still races a few sends
  for (int round = 0; elapsed() < seconds || round < kLeastRounds; ++round) {
    send_to_bob(alice);
    carol_round();
    if (round % 2 == 1) {
      bob.in_a_popup([&] { bob.press("f5"); });
      ++erases;
    }
  }
  swapper.request_stop();
  swapper.join();
  std::printf("[ figures  ] %ld swaps of S:\\MSGS against %d sends (%d reported sent, %d refused) and %d erases in %.1f s;"
              " CAROL %d pop-ups, QX started again %d times (%d of them without swap files)\n",
              swaps.load(), sent + refused, sent, refused, erases, elapsed(), carol_popups, carol_starts, carol_whole);

  EXPECT_EQ(changes(outside_before, snapshot(base.path, shared)), std::vector<std::string>{});
  EXPECT_GT(swaps, 0);
  EXPECT_GT(refused, 0) << "the sends met the link";
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(shared / "MSGS")));
  // With the directory back in place, a send goes through again, CAROL's too, swapping to files
  // there: her QX is removed and started afresh, without the swap files her failures left behind
  // (no swap failure deletes them, and each start takes two new names).
  const int sent_before = sent;
  send_to_bob(alice);
  EXPECT_EQ(sent, sent_before + 1);
  // CAROL's last round may have left a pop-up up behind a notice (a swap-in that met the link).
  for (int i = 0; i < 10 && carol.popped_up(); ++i) {
    carol.press("esc");
    carol.ticks(kSettleTicks);
  }
  ASSERT_FALSE(carol.popped_up()) << "CAROL's pop-up does not end\n" << carol.harness().screen();
  carol.type("CLS\rREMOVE\r");
  carol.ticks(kSettleTicks);
  EXPECT_TRUE(carol.pc().dos().arena().intact()) << "no swap left CAROL's memory half exchanged";
  for (const auto& e : fs::directory_iterator(shared / "MSGS"))
    if (e.path().filename().string().rfind("SR", 0) == 0) fs::remove(e.path());
  carol.type("CLS\rQX\r");
  carol.ticks(kSettleTicks);
  EXPECT_FALSE(carol.shows(kDiskSwappingError)) << carol.harness().screen();
  EXPECT_TRUE(fs::exists(shared / "MSGS" / "SR01")) << "the program image is in the raced directory\n" << carol.harness().screen();
  send_to_bob(carol);
  EXPECT_EQ(sent, sent_before + 2) << carol.harness().screen();
}

// BOB.MSG in the share made a FIFO or a device node by another share user: a note to BOB is
// not sent and says so, BOB's F1, F5 and F6 come back to the prompt, and the entry is left as it
// was, having given and taken nothing.
void expect_message_file_refused(const fs::path& shared, const fs::path& entry) {
  const auto type_before = fs::symlink_status(entry).type();
  MessageStation alice(shared, user("ALICE"), station::station_registry());
  alice.pop_up();
  alice.type("Joe\n\n\nn\n\n\n\n\n\nBOB\n");
  alice.press("f10");
  alice.ticks(20);
  EXPECT_NE(alice.harness().screen().find(kNotSent), std::string::npos) << "a note to a FIFO or device is not sent";
  leave_popup(alice);
  MessageStation bob(shared, user("BOB"), station::station_registry());
  erase_read_and_print(bob);
  EXPECT_EQ(bob.harness().printed().find('\0'), std::string::npos) << "nothing printed from the entry";
  EXPECT_EQ(fs::symlink_status(entry).type(), type_before);
}

TEST(SpecialMessageFiles, AFifoAsMessageFileNeitherHangsNorSwallowsANote) {
  TempDirectory shared;
  const fs::path fifo = shared.path / "BOB.MSG";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  // Held open for reading, so a write would not wait and would be found here.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  expect_message_file_refused(shared.path, fifo);
  char byte = 0;
  EXPECT_LE(::read(reader, &byte, 1), 0) << "no byte went into the FIFO";
  ::close(reader);
}

TEST(SpecialMessageFiles, ADeviceNodeAsMessageFileTakesNoNoteAndGivesNoEndlessRead) {
  TempDirectory shared;
  const fs::path node = shared.path / "BOB.MSG";  // endless zeros to read, a sink to write
  if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) != 0)
    GTEST_SKIP() << "mknod is not permitted here (" << std::strerror(errno) << "): no device node to try";
  expect_message_file_refused(shared.path, node);
}

}  // namespace
}  // namespace quillbox::testing
