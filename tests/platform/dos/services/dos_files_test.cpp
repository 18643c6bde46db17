// Files on host directories: DOS name rules, case-insensitive lookup, the drive root as a wall,
// handle I/O, and directory searches.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <vector>

#include "platform/dos_test_support.h"

namespace quillbox::platform::dos::testing {
namespace {

// Runs small DOS programs against a host directory standing for drive C: and compares what they
// get through INT 21h with what lies on the host. Each test lays out host files first, boots a
// program that opens, creates, reads, writes or searches, and lets it store registers and text in
// locals before it halts. The expectations then look from both sides: carry and AX as the program
// saw them, and names, bytes or times on the host. Closing a handle matters to several tests,
// because the host file is judged in its state after the close.
TEST_F(DosTest, NamesMatchHostFilesCaseInsensitivelyAndNewFilesAreUpperCase) {
  write_host_file(drive_c() / "ReadMe.txt", "hello");
  write_host_file(drive_c() / "Sub" / "inner.dat", "inner");
  // Of several host names that show as one DOS name, the least is the one every time.
  for (const char* name : {"dup.txt", "Dup.txt", "DUP.TXT", "twin.txt", "tWin.txt"}) write_host_file(drive_c() / name, name);
  std::string readme, inner, created_text, dup, twin;
  boot([&](Machine& m, const ProcessStart& s) {
    // Each of these files holds its own host name, so the text read back tells which one was
    // opened. In byte order capitals come before small letters: DUP.TXT is the least of three, and
    // tWin.txt comes before twin.txt, whatever case the program asks in.
    for (auto [name, text] : {std::pair{"dup.txt", &dup}, std::pair{"TWIN.TXT", &twin}}) {
      const Regs r = open_file(m, s, name, 0);
      *text = r.cf() ? "<error>" : read_text(m, s, r.ax, 100);
      close_handle(m, r.ax);
    }
    Regs r = open_file(m, s, "readme.TXT", 0);
    ASSERT_FALSE(r.cf()) << r.ax;
    readme = read_text(m, s, r.ax, 100);
    close_handle(m, r.ax);
    // Both kinds of slash separate directories, and case is ignored in the directory part as well
    // as in the file name.
    r = open_file(m, s, "c:/SUB\\Inner.Dat", 0);
    ASSERT_FALSE(r.cf()) << r.ax;
    inner = read_text(m, s, r.ax, 100);
    close_handle(m, r.ax);
    r = create_file(m, s, "sub\\new.txt");
    ASSERT_FALSE(r.cf()) << r.ax;
    write_text(m, s, r.ax, "fresh");
    close_handle(m, r.ax);
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_EQ(readme, "hello");
  EXPECT_EQ(inner, "inner");
  EXPECT_EQ(dup, "DUP.TXT");
  EXPECT_EQ(twin, "tWin.txt");
  // The existing directory keeps its host spelling, Sub, while the new file gets the upper-case
  // DOS name.
  EXPECT_EQ(host_file(drive_c() / "Sub" / "NEW.TXT"), "fresh");
}

// A write takes its buffer's bytes wherever they lie: across a 16 KB bank of the machine's own
// memory, from a bank that shows storage kept elsewhere (a mapped expanded-memory page), and
// from a buffer whose offset wraps inside its segment.
TEST_F(DosTest, AWriteTakesItsBuffersBytesWhereverTheyLie) {
  struct Case {
    const char* name;
    FarPtr at;
  };
  // 4FFF:0000 is address 4FFF0h, so 16 of the 40 bytes lie below the bank boundary at 50000h and
  // 24 above it. D000:0100 lies in the bank mapped below. 6000:FFF0 has 16 bytes left before its
  // offset wraps to 0.
  const Case cases[] = {{"BANKS.DAT", {0x4FFF, 0x0000}}, {"MAPPED.DAT", {0xD000, 0x0100}}, {"WRAPS.DAT", {0x6000, 0xFFF0}}};
  // The machine is handed a pointer to this storage, so it has to stay alive while the program
  // runs.
  std::array<std::uint8_t, kMemoryBankSize> elsewhere{};
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += static_cast<char>('A' + i % 26);
  boot([&](Machine& m, const ProcessStart& s) {
    m.memory().show_bank(0xD0000, elsewhere.data());
    for (const Case& c : cases) {
      // The offset is cut to 16 bits, so the pattern goes on at the start of the same segment
      // after FFFFh; DOS must gather the bytes in the same way.
      for (std::size_t i = 0; i < pattern.size(); ++i)
        m.memory().write8(c.at.segment, static_cast<std::uint16_t>(c.at.offset + i), static_cast<std::uint8_t>(pattern[i]));
      Regs r = create_file(m, s, c.name);
      // A failed ASSERT returns from this lambda only, not from the test body.
      ASSERT_FALSE(r.cf()) << r.ax;
      const std::uint16_t handle = r.ax;
      r = fn(0x40);
      r.bx = handle;
      r.cx = static_cast<std::uint16_t>(pattern.size());
      r.ds = c.at.segment;
      r.dx = c.at.offset;
      r = call21(m, r);
      EXPECT_FALSE(r.cf()) << c.name;
      EXPECT_EQ(r.ax, pattern.size()) << c.name;
      close_handle(m, handle);
    }
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  // The pattern must have landed in the mapped storage, at the page's offset 100h. Otherwise the
  // case would have tested the machine's own memory.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(elsewhere.data()) + 0x100, pattern.size()), pattern);
  for (const Case& c : cases) EXPECT_EQ(host_file(drive_c() / c.name), pattern) << c.name;
}

TEST_F(DosTest, OverlongNamesAreCutToEightAndThreeAsDosDoes) {
  Regs created, reopened;
  boot([&](Machine& m, const ProcessStart& s) {
    // Eight characters of the name and three of the extension are kept, so this makes
    // CHRISTIN.MSG. The name opened next differs only in its ninth character and is cut to the
    // same.
    created = create_file(m, s, "christine.msgx");
    reopened = open_file(m, s, "CHRISTINX.MSG");  // the same 8.3 name once cut
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_FALSE(created.cf());
  EXPECT_FALSE(reopened.cf());
  EXPECT_TRUE(std::filesystem::exists(drive_c() / "CHRISTIN.MSG"));
  std::size_t host_entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(drive_c())) ++host_entries;
  // One entry means that the uncut name was not left on the host beside the cut one.
  EXPECT_EQ(host_entries, 1u);
}

TEST_F(DosTest, InvalidNamesAreRefusedWithTheDosError) {
  struct Case {
    const char* name;
    std::uint16_t error;
  };
  const Case cases[] = {
      {"A<B.TXT", 2}, {"A+B", 2},   {"TWO.DOTS.X", 2},
      {"WILD*.TXT", 2},       {"A B.TXT", 2},   {"NODIR\\X.TXT", 3}, {"C:\\\\X", 3}, {"Q:\\X.TXT", 3},
  };
  std::vector<std::pair<std::string, Regs>> got;
  boot([&](Machine& m, const ProcessStart& s) {
    for (const Case& c : cases) got.emplace_back(c.name, create_file(m, s, c.name));
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(got[i].second.cf()) << got[i].first;
    // create reports a name that cannot be made as "path not found"
    EXPECT_EQ(got[i].second.ax, 3) << got[i].first;
  }
  // The drive starts out empty, so a count of zero shows that a refused create left nothing
  // behind, not even under an altered name.
  std::size_t host_entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(drive_c())) ++host_entries;
  EXPECT_EQ(host_entries, 0u);
}

// Each way an open finds nothing gets DOS's own error: the file missing 2, a directory on the way
// missing or a file 3, a link out of the drive 5.
TEST_F(DosTest, AnOpenThatFindsNothingSaysWhereTheWayEnded) {
  write_host_file(drive_c() / "file.txt", "a file");
  std::filesystem::create_directories(drive_c() / "sub");
  std::filesystem::create_symlink(root_, drive_c() / "up");
  const std::pair<const char*, std::uint16_t> cases[] = {
      {"NONE.TXT", 2}, {"SUB\\NONE.TXT", 2}, {"NODIR\\A.TXT", 3}, {"SUB\\NODIR\\A.TXT", 3}, {"FILE.TXT\\A.TXT", 3},
      {"UP\\A.TXT", 5}};
  std::vector<Regs> opened;
  boot([&](Machine& m, const ProcessStart& s) {
    for (const auto& [name, error] : cases) opened.push_back(open_file(m, s, name, 0));
    for (;;) m.halt();
  });
  ASSERT_EQ(fault_, "");
  // Checked before the loop, which pairs results with cases by position.
  ASSERT_EQ(opened.size(), std::size(cases));
  for (std::size_t i = 0; i < opened.size(); ++i) {
    EXPECT_TRUE(opened[i].cf()) << cases[i].first;
    EXPECT_EQ(opened[i].ax, cases[i].second) << cases[i].first;
  }
}

// A change of attributes the host does not carry out fails with the host's reason: here the file
// goes after DOS found it, just before the disk interrupt the change runs under.
TEST_F(DosTest, AnAttributeChangeTheHostDoesNotCarryOutFails) {
  write_host_file(drive_c() / "A.TXT", "a");
  Regs set;
  boot([&](Machine& m, const ProcessStart& s) {
    // The old vector is read before it is replaced, so that the hook can pass the interrupt on;
    // read afterwards, it would lead back to the hook itself.
    const FarPtr bios_disk = m.vector(0x13);
    m.install_code(FarPtr{0x9000, 0}, "file remover", [&, bios_disk](Machine& mm, Regs& r) {
      // The disk interrupt may come more than once. Removing a file that is already gone only
      // returns false, so later calls do no harm.
      std::filesystem::remove(drive_c() / "A.TXT");
      mm.call_far(bios_disk, r);
    });
    m.set_vector(0x13, FarPtr{0x9000, 0});
    // Function 43h with AL = 1 sets the attributes in CX; 01h is read-only.
    Regs read_only = fn(0x43, 1);
    read_only.cx = 0x01;
    set = call21(m, with_name(m, scratch(s), "A.TXT", read_only));
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_TRUE(set.cf());
  EXPECT_EQ(set.ax, 2) << "file not found";
}

TEST_F(DosTest, NothingOutsideTheDriveRootIsReached) {
  write_host_file(root_ / "secret.txt", "outside");
  write_host_file(drive_c() / "inside.txt", "inside");
  std::filesystem::create_directories(drive_c() / "sub");
  // Four links: a file outside the drive, a directory outside it, a file inside it, and an outside
  // target that does not exist. Only the third may be followed.
  std::filesystem::create_symlink(root_ / "secret.txt", drive_c() / "link.txt");
  std::filesystem::create_symlink(root_, drive_c() / "up");
  std::filesystem::create_symlink(drive_c() / "inside.txt", drive_c() / "sub" / "ok.txt");
  std::filesystem::create_symlink(root_ / "nowhere.txt", drive_c() / "dangle.txt");
  std::string dotdot, inner_link;
  Regs out_link, out_dir, dangling, made_above;
  boot([&](Machine& m, const ProcessStart& s) {
    Regs r = open_file(m, s, "..\\..\\..\\inside.txt", 0);  // ".." at the root stays there
    dotdot = r.cf() ? "error" : read_text(m, s, r.ax, 100);
    r = open_file(m, s, "\\sub\\..\\..\\sub\\ok.txt", 0);  // a link inside the drive is fine
    inner_link = r.cf() ? "error" : read_text(m, s, r.ax, 100);
    out_link = open_file(m, s, "LINK.TXT", 0);
    out_dir = open_file(m, s, "UP\\SECRET.TXT", 0);
    // Creating through this link would make its target outside the drive, so the call must fail
    // and nowhere.txt must stay absent.
    dangling = create_file(m, s, "DANGLE.TXT");
    made_above = create_file(m, s, "..\\ABOVE.TXT");
    if (!made_above.cf()) close_handle(m, made_above.ax);
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_EQ(dotdot, "inside");
  EXPECT_EQ(inner_link, "inside");
  EXPECT_TRUE(out_link.cf());
  EXPECT_EQ(out_link.ax, 5);
  EXPECT_TRUE(out_dir.cf());
  EXPECT_TRUE(dangling.cf());
  EXPECT_FALSE(std::filesystem::exists(root_ / "nowhere.txt"));
  EXPECT_FALSE(made_above.cf());  // lands in the root of C:
  EXPECT_TRUE(std::filesystem::exists(drive_c() / "ABOVE.TXT"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "ABOVE.TXT"));
}

TEST_F(DosTest, HandlesReadWriteSeekTruncateAndRespectAccessModes) {
  Regs read_on_write_only, write_on_read_only, bad_handle;
  std::string after_seek, whole;
  std::uint32_t end_position = 0;
  boot([&](Machine& m, const ProcessStart& s) {
    Regs h = create_file(m, s, "DATA.BIN");
    write_text(m, s, h.ax, "0123456789");
    Regs seek = fn(0x42, 0);
    seek.bx = h.ax;
    seek.dx = 4;
    call21(m, seek);
    // Reads offsets 4 to 6 and leaves the position at 7, which is where the empty write then cuts
    // the ten bytes.
    after_seek = read_text(m, s, h.ax, 3);
    write_text(m, s, h.ax, "");  // length := position (7)
    // Seeking by 0 from the end returns the file's length, with the high word in DX and the low
    // word in AX.
    seek = fn(0x42, 2);
    seek.bx = h.ax;
    seek = call21(m, seek);
    end_position = (static_cast<std::uint32_t>(seek.dx) << 16) | seek.ax;
    close_handle(m, h.ax);
    h = open_file(m, s, "DATA.BIN", 1);
    // Neither count nor buffer is set, as the handle was opened with mode 1, write only, and the
    // read must be refused with error 5.
    read_on_write_only = fn(0x3F);
    read_on_write_only.bx = h.ax;
    read_on_write_only = call21(m, read_on_write_only);
    close_handle(m, h.ax);
    h = open_file(m, s, "DATA.BIN", 0);
    // The refused write must neither change the file nor move the position, so the read after it
    // still gets the content from its first byte.
    write_on_read_only = write_text(m, s, h.ax, "x");
    whole = read_text(m, s, h.ax, 100);
    close_handle(m, h.ax);
    // The number still names the handle just closed, so closing it again must give error 6.
    bad_handle = fn(0x3E);
    bad_handle.bx = h.ax;
    bad_handle = call21(m, bad_handle);
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_EQ(after_seek, "456");
  EXPECT_EQ(end_position, 7u);
  EXPECT_EQ(whole, "0123456");
  EXPECT_TRUE(read_on_write_only.cf());
  EXPECT_EQ(read_on_write_only.ax, 5);
  EXPECT_TRUE(write_on_read_only.cf());
  EXPECT_EQ(write_on_read_only.ax, 5);
  EXPECT_TRUE(bad_handle.cf());
  EXPECT_EQ(bad_handle.ax, 6);
}

// A create over a file with older content empties it: whatever the program does next, through
// this handle or another, by name or by a search, it never meets an older byte, and the host file
// holds just what was written once the handle is closed.
TEST_F(DosTest, ACreateOverOlderContentShowsAnEmptyFileToEveryLook) {
  // `h` is the created file's handle, `earlier` one opened on it for reading before the create.
  using Look = std::function<std::string(Machine&, const ProcessStart&, std::uint16_t h, std::uint16_t earlier)>;
  // Moves a handle and returns the new position as text, ready to join into what a case has seen.
  // Only the low word is kept, which is enough for files this small.
  const auto seek = [](Machine& m, std::uint16_t handle, std::uint8_t how, std::uint16_t to) {
    Regs r = fn(0x42, how);
    r.bx = handle;
    r.dx = to;
    r = call21(m, r);
    return std::to_string(r.ax);
  };
  // One way of looking at the file after the create. What look returns is compared with seen, and
  // the host file, read after both handles are closed, with host_after_close.
  struct Case {
    const char* what;
    Look look;
    std::string seen;
    std::string host_after_close;
    bool watched = false;  // someone outside the machine is told of every open
  };
  const std::vector<Case> cases = {
      {"nothing written", [](Machine&, const ProcessStart&, std::uint16_t, std::uint16_t) { return std::string(); }, "", ""},
      {"shorter content, read back to its end",
       [&](Machine& m, const ProcessStart& s, std::uint16_t h, std::uint16_t) {
         write_text(m, s, h, "ab");
         // The end lies at 2, not at the older length of 31. The first read then returns ab and
         // the second nothing, which gives 2:ab: with an empty last part.
         const std::string end = seek(m, h, 2, 0);
         seek(m, h, 0, 0);
         const std::string first = read_text(m, s, h, 100);
         return end + ":" + first + ":" + read_text(m, s, h, 100);
       },
       "2:ab:", "ab"},
      {"other handles on the file, opened before and after",
       [](Machine& m, const ProcessStart& s, std::uint16_t h, std::uint16_t earlier) {
         write_text(m, s, h, "ab");
         // This handle was opened while the older content was still there, yet it must read the
         // new bytes from its own position 0.
         const std::string before = read_text(m, s, earlier, 100);
         const Regs later = open_file(m, s, "OLD.DAT", 0);
         const std::string after = read_text(m, s, later.ax, 100);
         close_handle(m, later.ax);
         return before + ":" + after;
       },
       "ab:ab", "ab"},
      {"a search",
       [](Machine& m, const ProcessStart& s, std::uint16_t h, std::uint16_t) {
         write_text(m, s, h, "abc");
         const FarPtr dta = scratch(s, 0x200);
         Regs set = fn(0x1A);
         set.ds = dta.segment;
         set.dx = dta.offset;
         call21(m, set);
         const Regs found = call21(m, with_name(m, scratch(s, 0x400), "OLD.*", fn(0x4E)));
         if (found.cf()) return std::string("not found");
         // The search record holds the file size as 32 bits at offset 1Ah. It must be the 3 bytes
         // just written, although the file is still open.
         return std::to_string(m.memory().read32(dta.segment, static_cast<std::uint16_t>(dta.offset + 0x1A)));
       },
       "3", "abc"},
      {"a write past the end leaves zeros between",
       [&](Machine& m, const ProcessStart& s, std::uint16_t h, std::uint16_t) {
         write_text(m, s, h, "ab");
         // The position jumps from 2 to 6, so offsets 2 to 5 are never written. They must read as
         // zeros rather than older bytes, and the expected string needs its length of 7 because of
         // those zeros.
         seek(m, h, 0, 6);
         write_text(m, s, h, "x");
         return std::string();
       },
       "", std::string("ab\0\0\0\0x", 7)},
      {"a write of nothing lengthens with zeros",
       [&](Machine& m, const ProcessStart& s, std::uint16_t h, std::uint16_t) {
         write_text(m, s, h, "ab");
         // An empty write sets the length to the position, here 5. With two bytes written, the
         // three added ones must be zeros.
         seek(m, h, 0, 5);
         write_text(m, s, h, "");
         return std::string();
       },
       "", std::string("ab\0\0\0", 5)},
      {"longer content", [](Machine& m, const ProcessStart& s, std::uint16_t h, std::uint16_t) {
         // Twenty bytes are still fewer than the 31 older ones, so an older tail would show in the
         // host file here.
         write_text(m, s, h, "0123456789abcdefghij");
         return std::string();
       },
       "", "0123456789abcdefghij"},
      {"a watcher told of the create and of another open",
       [](Machine& m, const ProcessStart& s, std::uint16_t h, std::uint16_t) {
         write_text(m, s, h, "ab");
         // Opened while the first handle is still open, so the watcher is told once more and must
         // find ab on the host already.
         close_handle(m, open_file(m, s, "OLD.DAT", 0).ax);
         return std::string();
       },
       "", "ab", true},
  };
  std::vector<std::string> seen, told;
  std::vector<std::string> host_after_close;
  bool watching = false;
  boot([&](Machine& m, const ProcessStart& s) {
    // Registered once for the whole run. The watching flag keeps reports from the other cases out,
    // and uses that announce a close are passed over.
    dos().watch_host_files([&](const Dos::HostFileUse& use) {
      if (!watching || use.closing) return;
      // Has to come before the host file is read, so that the report made at the create shows it
      // empty.
      use.finish_emptying();
      told.push_back(host_file(drive_c() / "old.dat"));
    });
    for (const Case& c : cases) {
      // Puts the older content back for each case, since the case before has replaced it.
      write_host_file(drive_c() / "old.dat", "older content, sixteen and more");
      watching = c.watched;
      // Opened before the create on purpose: this is the handle that could still reach the older
      // content.
      const Regs earlier = open_file(m, s, "OLD.DAT", 0);
      const Regs h = create_file(m, s, "OLD.DAT");
      ASSERT_FALSE(earlier.cf() || h.cf()) << c.what;
      seen.push_back(c.look(m, s, h.ax, earlier.ax));
      close_handle(m, h.ax);
      close_handle(m, earlier.ax);
      host_after_close.push_back(host_file(drive_c() / "old.dat"));
    }
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  ASSERT_EQ(seen.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(seen[i], cases[i].seen) << cases[i].what;
    EXPECT_EQ(host_after_close[i], cases[i].host_after_close) << cases[i].what;
  }
  // The watcher, reading the host file, finds it empty at the create and then as written (the
  // first open is the earlier handle's).
  EXPECT_EQ(told, (std::vector<std::string>{"older content, sixteen and more", "", "ab"}));
}

TEST_F(DosTest, DirectorySearchListsDosNamesThatMatchThePattern) {
  write_host_file(drive_c() / "b.txt", "22");
  write_host_file(drive_c() / "A.TXT", "1");
  write_host_file(drive_c() / "c.dat", "333");
  write_host_file(drive_c() / "a very long name.txt", "x");
  std::filesystem::create_directories(drive_c() / "dir");
  std::vector<std::string> txt, all;
  std::uint32_t size_of_b = 0;
  boot([&](Machine& m, const ProcessStart& s) {
    // Search results go to this transfer area. It lies apart from the pattern, which is written at
    // scratch offset 400h.
    const FarPtr dta = scratch(s, 0x200);
    Regs set = fn(0x1A);
    set.ds = dta.segment;
    set.dx = dta.offset;
    call21(m, set);
    // Finds the first match with 4Eh, then the following ones with 4Fh until carry reports that
    // there are no more. Each turn copies the name from offset 1Eh before the next call overwrites
    // the record.
    const auto collect = [&](const std::string& pattern, std::uint16_t attributes, std::vector<std::string>& out) {
      Regs r = with_name(m, scratch(s, 0x400), pattern, fn(0x4E));
      r.cx = attributes;
      for (r = call21(m, r); !r.cf(); r = call21(m, fn(0x4F))) {
        out.push_back(m.memory().read_asciiz(dta.segment, static_cast<std::uint16_t>(dta.offset + 0x1E)));
        if (out.back() == "B.TXT") size_of_b = m.memory().read32(dta.segment, static_cast<std::uint16_t>(dta.offset + 0x1A));
      }
    };
    // Attribute 0 finds plain files only, while 10h below adds directories, which is why DIR
    // appears only in the second list. The long host name is in neither, and the names come in
    // sorted order.
    collect("*.txt", 0, txt);
    collect("C:\\*.*", 0x10, all);
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_EQ(txt, (std::vector<std::string>{"A.TXT", "B.TXT"}));
  EXPECT_EQ(all, (std::vector<std::string>{"A.TXT", "B.TXT", "C.DAT", "DIR"}));
  EXPECT_EQ(size_of_b, 2u);
}


TEST_F(DosTest, CodePage437NamesMapToUtf8HostNames) {
  write_host_file(drive_c() / "caf\xC3\xA9.txt", "accent");  // "café.txt"
  std::string read_back;
  Regs created;
  boot([&](Machine& m, const ProcessStart& s) {
    const Regs h = open_file(m, s, "CAF\x82.TXT", 0);  // 82h is é in code page 437
    read_back = h.cf() ? "error" : read_text(m, s, h.ax, 100);
    // The literal is split because B and E are hex digits and would otherwise be taken into the \x
    // escape.
    created = create_file(m, s, "\x9A" "BER.TXT");     // 9Ah is Ü
    close_handle(m, created.ax);
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_EQ(read_back, "accent");
  EXPECT_FALSE(created.cf());
  EXPECT_TRUE(std::filesystem::exists(drive_c() / "\xC3\x9C" "BER.TXT"));
}

TEST_F(DosTest, DateAndTimeSetThrough57hAreReadBackAndReachTheHostFileAtClose) {
  Regs got;
  boot([&](Machine& m, const ProcessStart& s) {
    const Regs h = create_file(m, s, "STAMP.TXT");
    write_text(m, s, h.ax, "x");
    Regs set = fn(0x57, 1);
    set.bx = h.ax;
    // Hours start at bit 11, minutes at bit 5, and seconds are stored halved, so 23:59:58 becomes
    // BF7Dh. An odd second could not be read back exactly.
    set.cx = (23 << 11) | (59 << 5) | (58 / 2);
    // Years count from 1980 from bit 9 up and months start at bit 5, so 1999-12-31 becomes 279Fh.
    set.dx = ((1999 - 1980) << 9) | (12 << 5) | 31;
    call21(m, set);
    Regs get = fn(0x57, 0);
    get.bx = h.ax;
    got = call21(m, get);
    // The close must leave the host file with the stamp just set, not with the time of the earlier
    // write or of the close itself.
    close_handle(m, h.ax);
    for (;;) m.halt();
  });
  EXPECT_EQ(fault_, "");
  EXPECT_EQ(got.cx, (23 << 11) | (59 << 5) | 29);
  EXPECT_EQ(got.dx, (19 << 9) | (12 << 5) | 31);
  struct stat st {};
  ASSERT_EQ(::stat((drive_c() / "STAMP.TXT").c_str(), &st), 0);
  // Packs the host's modification time into the same two words, so it can be compared directly
  // with what function 57h returned.
  const DosStamp on_host = dos_stamp(st.st_mtime);
  EXPECT_EQ(on_host.time, got.cx);
  EXPECT_EQ(on_host.date, got.dx);
}

}  // namespace
}  // namespace quillbox::platform::dos::testing
