// The message reader: the own message file, one record per page, drawn over the interrupted
// program's screen.
#include <string>

#include "core/popup_exit.h"
#include "reader/own_message_file.h"
#include "reader/own_messages.h"
#include "core/failure_traps.h"

namespace quillbox::reader {
namespace {

constexpr int kFirstPageRow = 2;
constexpr int kLastPageRow = 24;
constexpr int kItemColumn = 4;
constexpr int kLastNumberedBorderRow = 4;  // a top border this low gets the record number
constexpr int kNumberRow = 3, kNumberColumn = 6;
constexpr int kPromptColumn = 44;
constexpr std::string_view kPrompt = " PgDn ";
// Where the file ends the reader says so on the same row and column as " PgDn ".
constexpr std::string_view kEndNotice = " No more messages - Esc returns ";
constexpr int kTextColour = 15;
constexpr char kTopLeftCorner = '\xC9';
constexpr char kBottomLeftCorner = '\xC8';

struct PageEnd {
  bool end_of_file;
  int last_row;
};

bool starts_with(const std::string& item, char c) { return !item.empty() && item.front() == c; }

void print_record_number(Program& p, std::int16_t page) {
  p.console.place_cursor(kNumberRow, kNumberColumn);
  p.console.print(" ");
  p.console.print_number(page);
  p.console.print(" ", true);
}

PageEnd show_page(Program& p, std::int16_t page) {
  int last_row = kFirstPageRow;
  for (int row = kFirstPageRow; row <= kLastPageRow; ++row) {
    if (p.console.end_of_file(kOwnFileHandle)) return {true, last_row};
    const std::string item = p.console.read_item(kOwnFileHandle);
    p.console.place_cursor(row, kItemColumn);
    p.console.print(item, true);
    last_row = row;
    if (starts_with(item, kBottomLeftCorner)) return {false, last_row};
    if (row <= kLastNumberedBorderRow && starts_with(item, kTopLeftCorner)) print_record_number(p, page);
  }
  return {p.console.end_of_file(kOwnFileHandle), last_row};
}

// Comes back on PgDn with the interrupted screen put back; Esc ends the pop-up.
void wait_at_prompt(Program& p, int last_row) {
  for (;;) {
    p.console.place_cursor(last_row, kPromptColumn);
    p.console.print(kPrompt);
    const auto key = p.console.poll_key();
    if (!key) continue;
    if (*key == console::Key::character(console::kEsc)) {
      p.console.close(kOwnFileHandle);
      program::end_the_popup(p);
    }
    if (*key == console::Key::scan(console::kScanPgDn)) {
      p.kernel.restore_interrupted_screen();
      return;
    }
  }
}

// At the end of the file the last page, or the bare interrupted screen, stays as it is until
// Esc, with the end notice drawn at every poll as the prompt is.
void wait_for_esc(Program& p, int last_row) {
  for (;;) {
    p.console.place_cursor(last_row, kPromptColumn);
    p.console.print(kEndNotice);
    const auto key = p.console.poll_key();
    if (key && *key == console::Key::character(console::kEsc)) return;
  }
}

// Returns the row of the page on which the file ended.
int show_pages(Program& p) {
  std::int16_t page = 0;
  for (;;) {
    ++page;
    const PageEnd end = show_page(p, page);
    if (end.end_of_file) return end.last_row;
    wait_at_prompt(p, end.last_row);
  }
}

}  // namespace
}  // namespace quillbox::reader

namespace quillbox::program {

void run_message_reader(Program& p) {
  using namespace reader;
  p.kernel.restore_interrupted_screen();
  p.data.own_keys_offered().set(false);
  p.console.set_colours(kTextColour, p.data.reader_background().get());
  // A failure from here on runs the own-message file trap: the file is closed, the pop-up ends.
  arm(p, Trap::OwnMessageFile);
  p.console.open_for_reading(kOwnFileHandle, own_message_file(p));
  const int last_row = show_pages(p);
  p.console.close(kOwnFileHandle);
  p.data.end_request().set(true);
  wait_for_esc(p, last_row);
  p.kernel.restore_interrupted_screen();
}

}  // namespace quillbox::program
