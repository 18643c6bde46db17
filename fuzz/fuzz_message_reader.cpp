// Arbitrary bytes as the own message file, read by the message reader and printed by print own
// messages, both run the way the pop-up runs them, inside a DOS program with the program's data
// segment. No page writes below row 24, the cursor stays on rows 1-24, PgDn and Esc always lead
// out, printing ends and sends nothing behind the end mark, and no file stays open. A first input
// byte of FFh repeats the rest 16 times; any other first byte is dropped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/assembly/harness.h"
#include "program_session.h"
#include "sanitizer_options.h"
#include "core/failure_traps.h"
#include "core/program.h"
#include "reader/own_messages.h"

namespace {

using quillbox::fuzzing::ProgramSession;
using quillbox::platform::Harness;
using quillbox::program::Program;

constexpr int kPagesTried = 8;
constexpr std::uint8_t kRepeatMarker = 0xFF;
constexpr std::size_t kRepeats = 16;
// Every byte the reader shows costs a cursor move and a cell write through the BIOS: longer
// bodies would cut the inputs a short run gets through.
constexpr std::size_t kMaxBody = 256;
constexpr int kReaderBackground = 4;

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fault: %s\n", what);
  std::abort();
}

// The program's state as start-up leaves it: configuration read, own-message keys offered. The
// kernel state it is given is all zeros, so putting the interrupted screen back changes nothing.
Program program_for(quillbox::platform::Machine& m, std::uint16_t data_segment) {
  const auto kernel_segment = static_cast<std::uint16_t>(data_segment + ProgramSession::kSpareParagraphs);
  Program p(m, quillbox::kernel::ProgramEntry{kernel_segment, 0, data_segment, 0});
  p.console.initialise();
  p.data.message_directory().set("C:\\");
  p.data.user_name().set("ALICE");
  p.data.reader_background().set(kReaderBackground);
  p.data.own_keys_offered().set(true);
  return p;
}

void require_no_file_open(Program& p) {
  for (int handle = 1; handle <= quillbox::console::Console::kMaxHandles; ++handle)
    require(!p.console.is_open(handle), "no file stays open");
}

// Runs `routine` as the pop-up's key handling does: a failure runs the armed trap, and the end of
// the pop-up comes back here.
ProgramSession::Job popup_step(void (*routine)(Program&)) {
  return [routine](quillbox::platform::Machine& m, std::uint16_t data_segment) {
    Program p = program_for(m, data_segment);
    quillbox::program::run_guarded(p, [&p, routine] { routine(p); });
    require_no_file_open(p);
  };
}

// Rows 2 to 24 are the reader's pages: row 25 stays as it was and the cursor never goes there.
void check_page(Harness& h, const std::string& row_25) {
  require(h.row(25) == row_25, "row 25 is never written");
  require(h.cursor().row >= 1 && h.cursor().row <= 24, "the cursor stays on rows 1-24");
}

void read_pages(ProgramSession& session, Harness& h) {
  const std::string row_25 = h.row(25);
  session.start(popup_step(quillbox::program::run_message_reader));
  for (int page = 0; page < kPagesTried && !session.done(); ++page) {
    check_page(h, row_25);
    h.press("pgdn");
    session.resume();
  }
  if (!session.done()) {
    check_page(h, row_25);
    h.press("esc");
    session.resume();
  }
  require(session.done(), "Esc always ends the reader");
}

// Every item goes out with CR LF and takes at least one byte of the file.
void print_file(ProgramSession& session, Harness& h, std::size_t content_size) {
  session.clear_paper();
  session.start(popup_step(quillbox::program::print_own_messages));
  for (std::size_t polls = 0; !session.done(); ++polls) {
    require(polls <= content_size + 1, "printing ends");
    session.resume();
  }
  const std::string printed = h.printed();
  require(printed.find('\x1A') == std::string::npos, "nothing behind the end mark is printed");
  require(printed.size() <= 3 * content_size, "no more is printed than the file holds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ProgramSession session;
  static Harness harness(session.machine());
  if (size == 0) return 0;
  const std::size_t repeats = data[0] == kRepeatMarker ? kRepeats : 1;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), std::min(size - 1, kMaxBody));
  std::string file;
  file.reserve(body.size() * repeats);
  for (std::size_t i = 0; i < repeats; ++i) file += body;
  session.put_file("ALICE.MSG", reinterpret_cast<const std::uint8_t*>(file.data()), file.size());

  read_pages(session, harness);
  print_file(session, harness, std::min(file.size(), file.find('\x1A')));
  return 0;
}
