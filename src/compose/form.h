// The phone-message form: the window, the field ring and the fields that are not line-edited
// (URGENT, the six check boxes, the send-key wait), and the notices on its hint line.
#pragma once

#include "core/program.h"
#include "delivery/sending.h"

namespace quillbox::compose {

using program::Program;

// How the form hands the pop-up back to the pop-up cycle: a message to send, or Esc.
enum class FormEnd { Send, Quit };

// The own-message functions the first key of a pop-up may run, as the pop-up cycle hands them in.
struct FirstKeyFunctions {
  void (*read)(Program&);   // F1
  void (*erase)(Program&);  // F5
  void (*print)(Program&);  // F6
};

// The notices shown over the send key's label on the hint line; SendKey puts the label back.
enum class HintNotice { SendKey, Sending, NotSent, BadRecipient };
void show_hint_notice(Program& p, HintNotice notice);
// "MESSAGE NOT SENT!" with, where `why` is known, the reason before it on the hint line.
void show_send_failure(Program& p, delivery::SendFailure why);

// Draws the form and runs the field ring from From until the user sends or quits. An end
// request of a first-key function ends the pop-up instead. A kept note (its send failed) comes
// back whole, with its own date and time, in the send-key wait: F10 sends it again.
FormEnd show_the_form(Program& p, const FirstKeyFunctions& first_key);

// Repaints every form value in its place and colours.
void repaint_form_values(Program& p);

}  // namespace quillbox::compose
