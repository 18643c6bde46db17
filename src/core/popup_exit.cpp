#include "core/popup_exit.h"

#include <algorithm>
#include <string>
#include <utility>

#include "console/failure_catch.h"

namespace quillbox::program {

void end_the_popup(Program& p) {
  // A stretch abandoned by a failure may leave a file open; nothing else would ever close it.
  p.console.close_all();
  p.console.set_colours(kEndColourForeground, kEndColourBackground);
  // A note whose send failed stays for the next pop-up to send again.
  if (!p.data.note_kept().get()) reset_form_values(p);
  p.data.layout_line().set(0);
  p.data.own_keys_offered().set(true);
  console::leave_guarded_stretch();
}

void reset_form_values(Program& p) {
  const auto blanks = [](std::size_t n) { return std::string(n, ' '); };
  const ProgramData& d = p.data;
  const std::pair<console::StringVar, std::size_t> fields[] = {
      {d.from(), kFromResetBlanks}, {d.of(), kOfResetBlanks}, {d.phone(), kPhoneResetBlanks}, {d.urgent(), kUrgentResetBlanks}};
  // A StringVar stands for a place in memory, so setting the loop's copy still changes the form
  // value.
  for (auto [field, length] : fields) field.set(blanks(length));
  for (int i = 0; i < kBoxCount; ++i) d.box_mark(i).set(kBoxClear);
  d.recipient().set(blanks(kRecipientResetBlanks));
}

void place_cursor_at_application_position(Program& p) {
  p.console.place_cursor(std::max<int>(1, p.data.application_row().get()),
                         std::max<int>(1, p.data.application_column().get()));
}

}  // namespace quillbox::program
