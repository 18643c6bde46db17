// Sending on a booted station: the recipient's file on the shared drive, created and grown; the
// broadcast file; refused recipients; a shared drive that fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "platform/dos/services/layout.h"
#include "startup/message_station.h"
#include "support/append_copy.h"

namespace quillbox::testing {
namespace {

// Drives the pop-up form by keystrokes on a station whose drive S: is a temporary host directory,
// then reads the resulting bytes back from the host. Each send goes through send_note, which
// leaves the form at the moment F10 has been pressed, so a test can look at the screen for either
// the prompt or a notice. Successful sends are checked byte for byte, refusals and faults by the
// notice and by what is left on the drives. Stations and directories are built afresh for each
// case, so no message file carries over between cases.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
// One record is a leading CR LF plus nine box lines of 48 characters, each with its own CR LF: 2 +
// 9 * 50 = 452. The end mark is not counted, because a file holds one of them however many records
// it has.
constexpr std::size_t kPlainRecordBytes = 452;

// A note from "Joe" to `recipient`, URGENT answered N and no box ticked.
void send_note(MessageStation& st, const std::string& recipient) {
  // The pop-up has to be up before typing, and the recipient is the last field filled before F10
  // sends. Nothing here checks the outcome, so callers can use it for refused and failing sends
  // too.
  st.pop_up();
  st.type("Joe\n\n\nn\n\n\n\n\n\n" + recipient + "\n");
  st.press("f10");
}

std::size_t count_of(const std::string& bytes, char c) { return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), c)); }

// The files on a host directory other than the configuration file.
// Besides QX.CFG and, for the DOS build, the program's own QX.EXE.
std::vector<std::string> files_besides_configuration(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != "QX.CFG" && e.path().filename() != "QX.EXE") names.push_back(e.path().filename().string());
  return names;
}

TEST(SendingStation, FirstMessageCreatesTheFileAndTheSecondGrowsIt) {
  TempDirectory shared;
  MessageStation st(shared.path);
  send_note(st, "BOB");
  auto bytes = st.shared_file("BOB.MSG");
  ASSERT_TRUE(bytes);
  // The extra byte is the end mark 1A.
  ASSERT_EQ(bytes->size(), kPlainRecordBytes + 1);
  EXPECT_EQ(bytes->substr(0, 3), "\r\n\xC9");
  EXPECT_EQ(bytes->back(), '\x1A');
  EXPECT_EQ(count_of(*bytes, '\x1A'), 1u);
  const auto lines = file_lines(*bytes);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[2], "\xBA    Date: 12-22-2026" + blanks(26) + "\xBA");
  EXPECT_EQ(lines[3], "\xBA    Time: 09:41" + blanks(31) + "\xBA");
  EXPECT_EQ(lines[4], "\xBA    From: Joe" + blanks(33) + "\xBA");
  EXPECT_EQ(lines[6], "\xBA Phone #: (" + blanks(35) + "\xBA");
  EXPECT_EQ(lines[8], "\xBA Message sent by: ALICE" + blanks(23) + "\xBA");
  EXPECT_EQ(st.harness().screen(), st.prompt_screen()) << "the pop-up ended";

  // The staging file on C: keeps the last record with its own end mark.
  const auto staging = files_besides_configuration(st.drive_c());
  ASSERT_EQ(staging.size(), 1u);
  EXPECT_EQ(read_bytes(st.drive_c() / staging[0]), *bytes);

  // A copy is kept because bytes is assigned again after the second send.
  const std::string first = *bytes;
  // The PC timer ticks about 18.2 times a second, so 1092 ticks are one minute and the second
  // record reads 09:42 instead of 09:41.
  st.ticks(1092);
  send_note(st, "BOB");
  bytes = st.shared_file("BOB.MSG");
  ASSERT_TRUE(bytes);
  // The second record starts where the first end mark stood: 2 * 452 + 1 = 905 bytes, not 906.
  ASSERT_EQ(bytes->size(), 2 * kPlainRecordBytes + 1);
  EXPECT_EQ(bytes->substr(0, kPlainRecordBytes), first.substr(0, kPlainRecordBytes));
  // Offset 449 holds the bottom right corner of the first box. Its own CR LF and the leading CR LF
  // of the next record follow, which gives one blank line between boxes.
  EXPECT_EQ(bytes->substr(kPlainRecordBytes - 3, 5), "\xBC\r\n\r\n");
  EXPECT_EQ(count_of(*bytes, '\x1A'), 1u);
  EXPECT_EQ(file_lines(*bytes)[13], "\xBA    Time: 09:42" + blanks(31) + "\xBA");
}

TEST(SendingStation, AfterAnEraseTheRecordFollowsTheBlankLine) {
  TempDirectory shared;
  const std::string erased = blanks(80) + "\r\n\x1A";
  std::ofstream(shared.path / "BOB.MSG", std::ios::binary) << erased;
  MessageStation st(shared.path);
  send_note(st, "BOB");
  const auto bytes = st.shared_file("BOB.MSG");
  ASSERT_TRUE(bytes);
  // The 80 blanks and their CR LF stay, the old end mark is overwritten, and the record follows:
  // 82 + 452 + 1 = 535 bytes.
  ASSERT_EQ(bytes->size(), 82 + kPlainRecordBytes + 1);
  EXPECT_EQ(bytes->substr(0, 86), blanks(80) + "\r\n\r\n\xC9\xCD");
}

TEST(SendingStation, EverybodyGoesToTheBroadcastFile) {
  for (const char* name : {"Everybody", "everybody", "EVERYBODY"}) {
    TempDirectory shared;
    MessageStation st(shared.path);
    send_note(st, name);
    EXPECT_TRUE(st.shared_file("EVRYBODY.MSG")) << name;
    // A single file shows that no second copy was made under the name as typed.
    EXPECT_EQ(files_besides_configuration(shared.path).size(), 1u) << name;
  }
}

TEST(SendingStation, RefusedRecipientsWriteNothingAndGetTheFocusBack) {
  // The names cover a parent path, a drive prefix, an extension, a wildcard, an empty field, a
  // device and an embedded blank.
  for (const char* name : {"..\\X", "C:X", "A.B", "*", "", "PRN", "A B"}) {
    TempDirectory shared;
    MessageStation st(shared.path);
    send_note(st, name);
    EXPECT_EQ(st.text(23, 38, 19), "BAD RECIPIENT NAME!") << name;
    EXPECT_TRUE(files_besides_configuration(shared.path).empty()) << name;
    EXPECT_TRUE(files_besides_configuration(st.drive_c()).empty()) << name;
    st.type("q");  // the key the notice waits for
    EXPECT_EQ(st.text(23, 38, 19), "F10 to SEND MESSAGE") << name;
    // The recipient field is empty again, so typing BOB next is enough; the other fields are not
    // filled in a second time.
    EXPECT_EQ(st.text(21, 33, 10), "\xFE" + blanks(9)) << name << ": Send message to again";
    st.type("BOB\n");
    st.press("f10");
    EXPECT_TRUE(st.shared_file("BOB.MSG")) << name;
  }
}

// Whatever DOS has as a device at the moment of the send is refused: its own devices, the
// expanded-memory driver's, one a driver registers while QX is resident, any case, with an
// extension, and with characters past the eight DOS keeps. A name is a device only while DOS
// has it: without the expanded-memory driver EMMXXXX0 is a plain user.
TEST(SendingStation, RecipientsThatDosHasAsDevicesAreRefused) {
  struct Case {
    const char* recipient;
    int ems_pages;
    bool refused;
  };
  // EMMXXXX0Z is refused because its first eight characters are the device's name. The unrefused
  // rows are near misses, such as CLOCK without its dollar sign or COM5, and they guard against a
  // check that matches too much.
  const Case cases[] = {
      {"EMMXXXX0", 64, true}, {"emmxxxx0", 64, true},  {"EMMXXXX0.MSG", 64, true}, {"EMMXXXX0Z", 64, true},
      {"BUSY$", 64, true},    {"BUSY$.TXT", 64, true}, {"NUL", 64, true},          {"nul.x", 64, true},
      {"CON", 64, true},      {"PRN", 64, true},       {"AUX", 64, true},          {"CLOCK$", 64, true},
      {"Clock$.1", 64, true}, {"COM1", 64, true},      {"COM4", 64, true},         {"LPT1", 64, true},
      {"LPT3.DOC", 64, true}, {"DRIVER$", 64, true},   {"driver$", 64, true},      {"EMMXXXX0", 0, false},
      {"EMMXXXX1", 64, false}, {"CLOCK", 64, false},   {"NULL", 64, false},        {"COM5", 64, false},
      {"LPT", 64, false},     {"BOB", 64, false},
  };
  for (const Case& c : cases) {
    TempDirectory shared;
    StationSetup setup;
    setup.ems_pages = c.ems_pages;
    MessageStation st(shared.path, setup);
    // Registered after the station is up, so a device list taken when QX started would miss it.
    st.pc().dos().register_device(platform::dos::CharacterDevice{"DRIVER$", nullptr, nullptr, nullptr, nullptr, 0});
    send_note(st, c.recipient);
    const std::string why = std::string(c.recipient) + " with " + std::to_string(c.ems_pages) + " EMS pages";
    // Comparing the match with the expected flag tests both directions: a refusal that is missing
    // fails, and so does one that is not wanted.
    EXPECT_EQ(st.text(23, 38, 19) == "BAD RECIPIENT NAME!", c.refused) << why;
    EXPECT_EQ(files_besides_configuration(shared.path).size(), c.refused ? 0u : 1u) << why;
    if (!c.refused) {
      EXPECT_TRUE(st.shared_file(std::string(c.recipient) + ".MSG")) << why;
    }
  }
}

// Leaves NUL and CON alone in DOS's device chain, as DOSBox lists them.
void cut_device_chain_to_nul_and_con(platform::Memory& mem) {
  namespace dos = platform::dos;
  constexpr std::uint16_t kNameField = 0x0A, kEndOfChain = 0xFFFF;
  const platform::FarPtr nul{dos::kDosSegment, static_cast<std::uint16_t>(dos::kListOfListsOffset + dos::kNulHeaderInList)};
  platform::FarPtr at = mem.read_far(nul.segment, nul.offset);
  const auto name = [&](platform::FarPtr header) {
    std::string field;
    for (std::uint16_t i = 0; i < 8; ++i) field += static_cast<char>(mem.read8(header.segment, static_cast<std::uint16_t>(header.offset + kNameField + i)));
    return field;
  };
  while (at.offset != kEndOfChain && name(at) != "CON     ") at = mem.read_far(at.segment, at.offset);
  ASSERT_NE(at.offset, kEndOfChain) << "no CON in the chain";
  mem.write_far(nul.segment, nul.offset, at);
  mem.write_far(at.segment, at.offset, platform::FarPtr{kEndOfChain, kEndOfChain});
}

// A DOS that lists only NUL and CON in its chain still opens the other devices every DOS has by
// name: they are refused all the same.
TEST(SendingStation, TheDevicesEveryDosHasAreRefusedWhereTheChainDoesNotListThem) {
  for (const char* recipient : {"PRN", "aux", "COM1", "COM4.MSG", "LPT1", "LPT3", "CLOCK$", "COM5"}) {
    TempDirectory shared;
    MessageStation st(shared.path);
    cut_device_chain_to_nul_and_con(st.machine().memory());
    send_note(st, recipient);
    const bool refused = std::string_view(recipient) != "COM5";
    EXPECT_EQ(st.text(23, 38, 19) == "BAD RECIPIENT NAME!", refused) << recipient;
    EXPECT_EQ(files_besides_configuration(shared.path).size(), refused ? 0u : 1u) << recipient;
  }
}

TEST(SendingStation, AFailingSharedDriveLeavesTheFileAsItWasAndSaysSo) {
  struct Case {
    const char* what;
    char drive;
    const char* fault;
    bool file_exists;
  };
  // The rows for C: show that a failure at the staging file also leaves the shared file untouched.
  const Case cases[] = {
      {"shared drive not ready", 'S', "not ready", true},
      {"shared drive write-protected", 'S', "write protected", true},
      {"write-protected, no file yet", 'S', "write protected", false},
      {"drive C: not ready for the staging file", 'C', "not ready", false},
      {"drive C: full for the staging file", 'C', "full", true},
  };
  const std::string old_bytes = blanks(80) + "\r\n\x1A";
  for (const auto& c : cases) {
    TempDirectory shared;
    if (c.file_exists) std::ofstream(shared.path / "BOB.MSG", std::ios::binary) << old_bytes;
    MessageStation st(shared.path);
    const std::string fault = c.fault;
    // The fault is set once the station has booted, so only the send meets it. Any text other than
    // the first two selects FullAfter, so a new kind of fault needs its own branch here.
    st.pc().dos().set_fault(c.drive,
                            fault == "not ready"         ? platform::dos::FaultKind::NotReady
                            : fault == "write protected" ? platform::dos::FaultKind::WriteProtect
                                                         : platform::dos::FaultKind::FullAfter,
                            0);
    send_note(st, "BOB");
    // The two trailing blanks fill out the 19 columns of "F10 to SEND MESSAGE", so leftovers of
    // that longer text would fail the check.
    EXPECT_EQ(st.text(23, 38, 19), "MESSAGE NOT SENT!  ") << c.what;
    const auto bytes = st.shared_file("BOB.MSG");
    if (c.file_exists) {
      ASSERT_TRUE(bytes) << c.what;
      EXPECT_EQ(*bytes, old_bytes) << c.what;
    } else {
      EXPECT_FALSE(bytes) << c.what;
    }
    // The drive works again before the key is pressed, so ending the pop-up does not run into the
    // fault.
    st.pc().dos().set_fault(c.drive, platform::dos::FaultKind::None, 0);
    st.type("q");
    EXPECT_EQ(st.harness().screen(), st.prompt_screen()) << c.what << ": the pop-up ended after the key";
  }
}

// Another station's append lock on a host file, held until destroyed.
class AppendLockHeld {
 public:
  explicit AppendLockHeld(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = support::kAppendLockOffset;
    fl.l_len = support::kAppendLockLength;
    EXPECT_EQ(::fcntl(fd_, F_OFD_SETLK, &fl), 0) << file;
  }
  ~AppendLockHeld() { ::close(fd_); }
  AppendLockHeld(const AppendLockHeld&) = delete;
  AppendLockHeld& operator=(const AppendLockHeld&) = delete;

 private:
  int fd_;
};

platform::dos::FaultKind fault_kind(const std::string& fault) {
  return fault == "not ready"         ? platform::dos::FaultKind::NotReady
         : fault == "write protected" ? platform::dos::FaultKind::WriteProtect
                                      : platform::dos::FaultKind::FullAfter;
}

// A failed send says why where DOS told, and keeps the note: the next pop-up shows it whole, with
// the moment it was first written, waiting for F10, which sends it. A file the failed send
// created itself is gone again; one that was there before stays as it was.
TEST(SendingStation, AFailedSendKeepsTheNoteForTheNextPopUp) {
  struct Case {
    const char* what;
    char drive;
    const char* fault;
    const char* old_bytes;  // nullptr: no file yet
    const char* reason;     // what the hint line shows before "MESSAGE NOT SENT!"
  };
  const Case cases[] = {
      {"shared drive full, no file yet", 'S', "full", nullptr, "THE DRIVE IS FULL     "},
      {"shared drive full, an empty file", 'S', "full", "\x1A", "THE DRIVE IS FULL     "},
      {"shared drive not ready", 'S', "not ready", "\x1A", "DRIVE NOT READY       "},
      {"shared drive write-protected", 'S', "write protected", "\x1A", "NO RIGHT TO WRITE     "},
      {"drive C: full for the staging file", 'C', "full", nullptr, "Esc to QUIT           "},
      {"the file locked by another station", 'S', "locked", "\x1A", "FILE IN USE ELSEWHERE "},
  };
  for (const Case& c : cases) {
    TempDirectory shared;
    if (c.old_bytes) std::ofstream(shared.path / "BOB.MSG", std::ios::binary) << c.old_bytes;
    MessageStation st(shared.path);
    const bool locked = std::string(c.fault) == "locked";
    std::optional<AppendLockHeld> other_station;
    if (locked) other_station.emplace(shared.path / "BOB.MSG");
    else st.pc().dos().set_fault(c.drive, fault_kind(c.fault), 0);
    send_note(st, "BOB");
    st.ticks(static_cast<int>(support::kAppendLockWaitTicks) + 10);
    EXPECT_EQ(st.text(23, 16, 41), std::string(c.reason) + "MESSAGE NOT SENT!  ") << c.what;
    const auto bytes = st.shared_file("BOB.MSG");
    EXPECT_EQ(bytes.has_value(), c.old_bytes != nullptr) << c.what << ": a file of its own making is removed";
    if (bytes && c.old_bytes) EXPECT_EQ(*bytes, c.old_bytes) << c.what;
    st.pc().dos().set_fault(c.drive, platform::dos::FaultKind::None, 0);
    other_station.reset();
    st.type("q");
    ASSERT_EQ(st.harness().screen(), st.prompt_screen()) << c.what;

    st.ticks(1092);  // a minute on: the note keeps its own time
    st.pop_up();
    EXPECT_EQ(st.text(6, 22, 4), "Joe ") << c.what;
    EXPECT_EQ(st.text(21, 33, 4), "BOB ") << c.what;
    EXPECT_EQ(st.text(4, 47, 5), "09:41") << c.what;
    EXPECT_EQ(st.text(23, 16, 41), "Esc to QUIT           F10 to SEND MESSAGE") << c.what;
    EXPECT_EQ(st.text(20, 44, 13), blanks(13)) << c.what << ": no first-key menu";
    st.press("f10");
    ASSERT_EQ(st.harness().screen(), st.prompt_screen()) << c.what << ": sent";
    const auto sent = st.shared_file("BOB.MSG");
    ASSERT_TRUE(sent) << c.what;
    EXPECT_EQ(file_lines(*sent)[3], "\xBA    Time: 09:41" + blanks(31) + "\xBA") << c.what;

    st.pop_up();
    EXPECT_EQ(st.text(6, 22, 4), "\xFE   ") << c.what << ": after the send the form is empty";
    EXPECT_EQ(st.text(20, 44, 13), "F1= Read Mine") << c.what;
  }
}

// Esc drops a kept note: the pop-up after it shows an empty form.
TEST(SendingStation, EscDropsAKeptNote) {
  TempDirectory shared;
  MessageStation st(shared.path);
  st.pc().dos().set_fault('S', platform::dos::FaultKind::NotReady, 0);
  send_note(st, "BOB");
  st.pc().dos().set_fault('S', platform::dos::FaultKind::None, 0);
  st.type("q");
  st.pop_up();
  ASSERT_EQ(st.text(6, 22, 4), "Joe ");
  st.press("esc");
  st.pop_up();
  EXPECT_EQ(st.text(6, 22, 4), "\xFE   ");
  EXPECT_EQ(st.text(20, 44, 13), "F1= Read Mine");
  EXPECT_FALSE(st.shared_file("BOB.MSG"));
}

}  // namespace
}  // namespace quillbox::testing
