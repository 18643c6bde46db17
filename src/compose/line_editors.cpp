/*
 * Runs the key loops behind the form's line-edited fields. Each loop starts a fresh buffer, draws
 * it and hands keys to the rules, which change the buffer and name a step; act turns that step
 * into drawing or into the outcome that ends the loop. The typed text stays in the loop's buffer
 * until it is returned, and storing it is left to the caller. The text loop also shares two flags
 * in the program data: whether the own-message keys are still offered, and whether the pop-up has
 * been asked to end.
 */
#include "compose/line_editors.h"

#include "compose/edit_rules.h"

namespace quillbox::compose {
namespace {

using console::Key;

int main_background(Program& p) { return p.data.main_background().get(); }

Key next_key(Program& p) {
  for (;;)
    if (auto key = p.console.poll_key()) return *key;
}

// Draws the buffer over W + 1 blanks; a confirmed buffer is drawn once more with a blank over
// the cursor mark, anything else gets the mark behind it. Gives whether the edit is confirmed.
bool redraw(Program& p, const EditRequest& r, const std::string& buffer, bool confirmed) {
  const int bg = main_background(p);
  p.console.set_colours(kValueColour, bg);
  p.console.place_cursor(r.at.row, r.at.column);
  // One blank more than the width, because a full buffer still has the mark behind it: with width
  // 9 and 9 characters typed, the mark stands in the tenth cell.
  p.console.print(std::string(r.width + 1, ' '));
  p.console.place_cursor(r.at.row, r.at.column);
  p.console.print(buffer);
  if (confirmed) {
    p.console.place_cursor(r.at.row, r.at.column);
    p.console.print(buffer + " ");
    return true;
  }
  p.console.place_cursor(r.at.row, r.at.column + static_cast<int>(buffer.size()));
  p.console.set_colours(kMarkColour, bg);
  p.console.print(kEditCursorMark);
  return false;
}

void run_own_message_function(Program& p, const FirstKeyFunctions& first_key, Key key) {
  if (key == Key::scan(console::kScanF1)) first_key.read(p);
  if (key == Key::scan(console::kScanF5)) first_key.erase(p);
  if (key == Key::scan(console::kScanF6)) first_key.print(p);
}

// Acts on a rule's step: gives the outcome when the edit ends, nothing when it goes on.
std::optional<EditOutcome> act(Program& p, const EditRequest& r, const std::string& buffer, EditStep step) {
  switch (step) {
    case EditStep::Ignore: return std::nullopt;
    case EditStep::Redraw: redraw(p, r, buffer, false); return std::nullopt;
    case EditStep::Confirm: redraw(p, r, buffer, true); return EditOutcome::Confirmed;
    case EditStep::Quit: return EditOutcome::Quit;
    // A move abandons the buffer, so the fields are painted again from the stored values.
    case EditStep::MoveUp: repaint_form_values(p); return EditOutcome::MovedUp;
    case EditStep::MoveDown: repaint_form_values(p); return EditOutcome::MovedDown;
  }
  return std::nullopt;
}

}  // namespace

void withdraw_own_message_keys(Program& p) {
  p.data.own_keys_offered().set(false);
  p.console.set_colours(kLabelColour, main_background(p));
  for (int i = 0; i < static_cast<int>(kOwnKeyLabels.size()); ++i) {
    p.console.place_cursor(kFirstLabel.row + i, kFirstLabel.column);
    p.console.print(std::string(kLabelWidth, ' '), true);
  }
}

EditResult edit_text_line(Program& p, const EditRequest& r, const FirstKeyFunctions& first_key) {
  std::string buffer;
  redraw(p, r, buffer, false);
  for (;;) {
    // Tested before each poll, so a request raised while the last key was handled is seen before
    // another key is used up. It is cleared here, or the next text edit would end at once.
    if (p.data.end_request().get()) {
      p.data.end_request().set(false);
      return {EditOutcome::EndRequest, buffer};
    }
    const auto key = p.console.poll_key();
    // Tab does not count as the first key: the own-message keys stay offered after it.
    if (!key || *key == Key::character(console::kTab)) continue;
    if (p.data.own_keys_offered().get()) run_own_message_function(p, first_key, *key);
    withdraw_own_message_keys(p);
    // The rule edits the buffer while the arguments are evaluated; act takes it by reference and
    // so draws the edited text.
    if (auto outcome = act(p, r, buffer, text_line_key(buffer, *key, r.width))) return {*outcome, buffer};
  }
}

EditResult edit_phone_number(Program& p, const EditRequest& r) {
  // No end request is tested in this loop, since it runs no first-key function.
  std::string buffer(kPhoneStart);
  redraw(p, r, buffer, false);
  for (;;) {
    const Key key = next_key(p);
    if (auto outcome = act(p, r, buffer, phone_key(buffer, key))) return {*outcome, buffer};
  }
}

}  // namespace quillbox::compose
