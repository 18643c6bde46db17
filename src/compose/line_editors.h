// The form's two line editors: the text-line editor (From, Of, Send message to), which also
// carries the pop-up's first-key menu, and the phone-number editor. Both edit at the end of the
// line only and show a blinking cursor mark behind the text.
#pragma once

#include <cstddef>
#include <string>

#include "compose/form.h"
#include "compose/form_layout.h"
#include "core/program.h"

namespace quillbox::compose {

using program::Program;

enum class EditOutcome { Confirmed, MovedUp, MovedDown, Quit, EndRequest };

struct EditRequest {
  std::size_t width;
  Position at;  // where the value starts
};

struct [[nodiscard]] EditResult {
  EditOutcome outcome;
  std::string text;  // the edit buffer; meaningful when confirmed
};

// Runs until an outcome. Before moving up or down the form values are repainted. F1, F5 and F6,
// while the own-message keys are offered, run the reader, erase and print of `first_key` in the
// middle of the key's handling; the reader and print may end the pop-up themselves.
EditResult edit_text_line(Program& p, const EditRequest& request, const FirstKeyFunctions& first_key);
EditResult edit_phone_number(Program& p, const EditRequest& request);

// Withdraws the own-message keys and blanks their three labels.
void withdraw_own_message_keys(Program& p);

}  // namespace quillbox::compose
