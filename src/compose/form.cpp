#include "compose/form.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "compose/edit_rules.h"
#include "compose/form_layout.h"
#include "compose/line_editors.h"
#include "core/failure_traps.h"
#include "core/popup_exit.h"
#include "delivery/dos_devices.h"
#include "delivery/message_files.h"
#include "support/explbox.h"

namespace quillbox::compose {
namespace {

using console::Key;
using console::StringVar;

int main_background(Program& p) { return p.data.main_background().get(); }

void print_at(Program& p, Position at, std::string_view text, bool line_end = false) {
  p.console.place_cursor(at.row, at.column);
  p.console.print(text, line_end);
}

Key next_key(Program& p) {
  for (;;)
    if (auto key = p.console.poll_key()) return *key;
}

// Where a field hands the focus: to another field, or the form is done, quit or sent.
class Step {
 public:
  constexpr Step(Field to) : kind_(Kind::ToField), field_(to) {}  // implicit: a field is where to go
  static constexpr Step quit() { return Step(Kind::Quit); }
  static constexpr Step send() { return Step(Kind::Send); }
  constexpr bool quits() const { return kind_ == Kind::Quit; }
  constexpr bool sends() const { return kind_ == Kind::Send; }
  constexpr Field field() const { return field_; }

 private:
  enum class Kind : std::uint8_t { ToField, Quit, Send };
  constexpr explicit Step(Kind kind) : kind_(kind), field_(kFirstField) {}
  Kind kind_;
  Field field_;
};

static_assert(kSendingNotice.size() == kSendKeyText.size());
static_assert(kNotSentNotice.size() == kSendKeyText.size());
static_assert(kBadRecipientNotice.size() == kSendKeyText.size());

Field field_after(Field field, int step) {
  const int count = static_cast<int>(kLastField);
  const int index = (static_cast<int>(field) - 1 + step + count) % count;
  return static_cast<Field>(index + 1);
}
Field next_field(Field field) { return field_after(field, 1); }
Field previous_field(Field field) { return field_after(field, -1); }

// ---- the window ----

void draw_window(Program& p) {
  std::array<std::string_view, kLastLayoutRow + 1> lines{};
  std::copy(kLayoutTable.begin(), kLayoutTable.end(), lines.begin() + kFirstLayoutRow);
  p.data.layout_line().set(0);
  support::ExplodingBox box;
  box.top = kWindowTop;
  box.left = kWindowLeft;
  box.bottom = kWindowBottom;
  box.right = kWindowRight;
  box.step_delay = 0;
  box.frame_style = kFrameStyleDouble;
  box.frame_attribute = p.data.frame_attribute().get();
  box.fill_attribute = p.data.fill_attribute().get();
  box.shadow_character = kShadowCharacter;
  box.shadow_attribute = p.data.shadow_attribute().get();
  box.title = kWindowTitle;
  box.title_attribute = p.data.title_attribute().get();
  box.sound = 1;
  box.text_lines = lines;
  box.last_text_row = kLastLayoutRow;
  support::exploding_box(p.m, p.data, box);
}

void draw_hint_line(Program& p) {
  p.console.set_colours(kLabelColour, main_background(p));
  print_at(p, kHintPosition, kHintLine, true);
}

void draw_key_labels(Program& p) {
  p.console.set_colours(kLabelColour, main_background(p));
  for (int i = 0; i < static_cast<int>(kOwnKeyLabels.size()); ++i)
    print_at(p, {kFirstLabel.row + i, kFirstLabel.column}, kOwnKeyLabels[static_cast<std::size_t>(i)], true);
  draw_hint_line(p);
}

void show_date_and_time(Program& p) {
  p.console.set_colours(kValueColour, main_background(p));
  print_at(p, kDatePosition, p.data.date_text().get(), true);
  print_at(p, kTimePosition, p.data.time_text().get(), true);
}

// Taken after the window is drawn, so the note carries the moment the form appeared.
void take_date_and_time(Program& p) {
  p.data.date_text().set(p.console.date_text());
  p.data.time_text().set(p.console.time_text().substr(0, kTimeTextLength));
}

// ---- line-edited fields ----

struct LineField {
  StringVar value;
  EditRequest request;
  bool phone;
};

// Runs the field's editor; gives the step to take, or ends the pop-up. A confirmed Send
// message to goes on in the send-key wait, which the caller runs.
Step edit_line_field(Program& p, Field field, const LineField& f, const FirstKeyFunctions& first_key,
                     bool& confirmed) {
  const EditResult result = f.phone ? edit_phone_number(p, f.request) : edit_text_line(p, f.request, first_key);
  confirmed = false;
  switch (result.outcome) {
    case EditOutcome::Confirmed:
      StringVar(f.value).set(result.text);
      confirmed = true;
      return next_field(field);
    case EditOutcome::MovedUp: return previous_field(field);
    case EditOutcome::MovedDown: return next_field(field);
    case EditOutcome::Quit: return Step::quit();
    case EditOutcome::EndRequest: program::end_the_popup(p);
  }
  return field;
}

// When the recipient is not a plain file name or names a DOS device, says so on the hint line,
// waits for a key, puts the label back and gives true: nothing is sent and the focus goes back to
// Send message to.
bool refuse_unplain_recipient(Program& p) {
  // A device's name would send the note to the device: DOS opens a device whatever the
  // directory and extension around its name.
  const std::string name = delivery::delivery_name(p.data.recipient().get());
  if (delivery::is_plain_file_name(name) && !delivery::is_dos_device(p.m, name)) return false;
  show_hint_notice(p, HintNotice::BadRecipient);
  program::wait_for_a_key(p);
  show_hint_notice(p, HintNotice::SendKey);
  return true;
}

// F10 sends a message to a plain file name only; anything else is refused on the form.
Step send_key_wait(Program& p) {
  for (;;) {
    const Key key = next_key(p);
    if (key == Key::character(console::kEsc) || key == Key::scan(console::kScanF1)) return Step::quit();
    if (key == Key::scan(console::kScanF10)) return refuse_unplain_recipient(p) ? Step(Field::SendTo) : Step::send();
    if (key == Key::scan(console::kScanUp)) return previous_field(Field::SendTo);
    if (key == Key::scan(console::kScanDown)) return next_field(Field::SendTo);
  }
}

Step send_message_to(Program& p, const FirstKeyFunctions& first_key) {
  p.data.recipient().set("");
  bool confirmed = false;
  const LineField recipient{p.data.recipient(), {kRecipientWidth, kRecipientPosition}, false};
  const Step next = edit_line_field(p, Field::SendTo, recipient, first_key, confirmed);
  return confirmed ? send_key_wait(p) : next;
}

// ---- URGENT and the check boxes ----

Step urgent_field(Program& p) {
  const int bg = main_background(p);
  p.console.set_colours(kMarkColour, bg);
  print_at(p, kUrgentPosition, kUrgentMark);
  std::string answer;
  while (answer.empty()) {
    const Key key = next_key(p);
    if (key == Key::scan(console::kScanUp)) {
      repaint_form_values(p);
      return previous_field(Field::Urgent);
    }
    if (key == Key::scan(console::kScanDown)) {
      repaint_form_values(p);
      return next_field(Field::Urgent);
    }
    if (key.extended) continue;
    if (key.code == console::kEsc) return Step::quit();
    if (key.code == 'Y' || key.code == 'y') answer = "Y";
    if (key.code == 'N' || key.code == 'n' || key.code == console::kEnter) answer = "N";
  }
  p.data.urgent().set(answer);
  p.console.set_colours(kValueColour, bg);
  print_at(p, kUrgentPosition, answer);
  return next_field(Field::Urgent);
}

// While a box has the focus it shows the blinking mark at every poll; its real state shows only
// when the focus leaves.
Step check_box(Program& p, Field field) {
  const int box = static_cast<int>(field) - static_cast<int>(kFirstBoxField);
  const Position at = kBoxPositions[static_cast<std::size_t>(box)];
  StringVar mark = p.data.box_mark(box);
  const int bg = main_background(p);
  for (;;) {
    p.console.set_colours(kMarkColour, bg);
    print_at(p, at, kBoxTicked);
    const auto key = p.console.poll_key();
    if (!key) continue;
    if (*key == Key::character(console::kEsc)) return Step::quit();
    if (*key == Key::scan(console::kScanUp)) {
      repaint_form_values(p);
      return previous_field(field);
    }
    if (*key == Key::scan(console::kScanDown)) {
      repaint_form_values(p);
      return next_field(field);
    }
    if (*key == Key::character(console::kEnter)) {
      print_at(p, at, mark.get());
      return next_field(field);
    }
    mark.set(mark.get() == kBoxTicked ? kBoxClear : kBoxTicked);
    print_at(p, at, mark.get());
  }
}

Step enter_field(Program& p, Field field, const FirstKeyFunctions& first_key) {
  p.data.current_field().set(static_cast<std::int16_t>(field));
  bool confirmed = false;
  const auto edit = [&](const LineField& f) { return edit_line_field(p, field, f, first_key, confirmed); };
  switch (field) {
    case Field::From: return edit({p.data.from(), {kFromWidth, kFromPosition}, false});
    case Field::Of: return edit({p.data.of(), {kOfWidth, kOfPosition}, false});
    case Field::Phone: return edit({p.data.phone(), {kPhoneWidth, kPhonePosition}, true});
    case Field::Urgent: return urgent_field(p);
    case Field::Telephoned:
    case Field::ReturnedCall:
    case Field::PleaseCall:
    case Field::WillCallAgain:
    case Field::CameBy:
    case Field::WantsToSee: return check_box(p, field);
    case Field::SendTo: return send_message_to(p, first_key);
  }
  return Step::quit();  // no field but those above: the ring cannot get here
}

void fill_if_empty(StringVar value, std::size_t reset_blanks) {
  if (value.get().empty()) value.set(std::string(reset_blanks, ' '));
}

// Moves the focus round the ring from `field` until the form is done.
FormEnd run_field_ring(Program& p, Step step, const FirstKeyFunctions& first_key) {
  for (;;) {
    if (step.quits()) return FormEnd::Quit;
    if (step.sends()) return FormEnd::Send;
    step = enter_field(p, step.field(), first_key);
  }
}

// The kept note as it was when F10 was pressed, the recipient confirmed. The own-message keys
// are not offered: the pop-up goes on with the note, not with a first key.
FormEnd bring_back_the_kept_note(Program& p, const FirstKeyFunctions& first_key) {
  p.data.own_keys_offered().set(false);
  draw_hint_line(p);
  show_date_and_time(p);
  repaint_form_values(p);
  p.data.current_field().set(static_cast<std::int16_t>(Field::SendTo));
  return run_field_ring(p, send_key_wait(p), first_key);
}

std::string_view reason_text(delivery::SendFailure why) {
  switch (why) {
    case delivery::SendFailure::DriveFull: return kDriveFullReason;
    case delivery::SendFailure::NotReady: return kNotReadyReason;
    case delivery::SendFailure::NoRightToWrite: return kNoRightToWriteReason;
    case delivery::SendFailure::FileInUse: return kFileInUseReason;
    case delivery::SendFailure::Unknown: break;
  }
  return {};
}

}  // namespace

void show_hint_notice(Program& p, HintNotice notice) {
  std::string_view text = kSendKeyText;
  int foreground = kMarkColour;
  switch (notice) {
    case HintNotice::SendKey: foreground = kLabelColour; break;
    case HintNotice::Sending: text = kSendingNotice; break;
    case HintNotice::NotSent: text = kNotSentNotice; break;
    case HintNotice::BadRecipient: text = kBadRecipientNotice; break;
  }
  p.console.set_colours(foreground, main_background(p));
  p.console.place_cursor(kSendKeyLabel.row, kSendKeyLabel.column);
  p.console.print(text);
}

void show_send_failure(Program& p, delivery::SendFailure why) {
  show_hint_notice(p, HintNotice::NotSent);
  const std::string_view reason = reason_text(why);
  if (reason.empty()) return;
  std::string text(reason);
  text.resize(kReasonWidth, ' ');
  print_at(p, kHintPosition, text);
}

FormEnd show_the_form(Program& p, const FirstKeyFunctions& first_key) {
  draw_window(p);
  if (p.data.note_kept().get()) return bring_back_the_kept_note(p, first_key);
  draw_key_labels(p);
  take_date_and_time(p);
  show_date_and_time(p);
  return run_field_ring(p, kFirstField, first_key);
}

void repaint_form_values(Program& p) {
  fill_if_empty(p.data.from(), kFromResetBlanks);
  fill_if_empty(p.data.of(), kOfResetBlanks);
  fill_if_empty(p.data.phone(), kPhoneResetBlanks);
  fill_if_empty(p.data.urgent(), kUrgentResetBlanks);
  for (int i = 0; i < kBoxCount; ++i) fill_if_empty(p.data.box_mark(i), kBoxClear.size());
  fill_if_empty(p.data.recipient(), kRecipientResetBlanks);

  p.console.set_colours(kRepaintForeground, kRepaintBackground);
  print_at(p, kFromPosition, p.data.from().get(), true);
  print_at(p, kOfPosition, p.data.of().get(), true);
  print_at(p, kUrgentPosition, p.data.urgent().get(), true);
  for (int i = 0; i < kBoxCount; ++i)
    print_at(p, kBoxPositions[static_cast<std::size_t>(i)], p.data.box_mark(i).get(), true);
  print_at(p, kRecipientPosition, p.data.recipient().get(), true);
  print_at(p, kPhonePosition, p.data.phone().get(), true);
}

}  // namespace quillbox::compose
