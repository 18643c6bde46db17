#include "core/popup_exit.h"

#include <algorithm>
#include <string>

#include "console/failure_catch.h"

namespace quillbox::program {

void end_the_popup(Program& p) {
  // A stretch abandoned by a failure may leave a file open; nothing else would ever close it.
  p.console.close_all();
  p.console.set_colours(kEndColourForeground, kEndColourBackground);
  reset_form_values(p);
  p.data.layout_line().set(0);
  p.data.own_keys_offered().set(true);
  console::leave_guarded_stretch();
}

void reset_form_values(Program& p) {
  p.data.from().set(std::string(kFromResetBlanks, ' '));
  p.data.of().set(std::string(kOfResetBlanks, ' '));
  p.data.phone().set(std::string(kPhoneResetBlanks, ' '));
  p.data.urgent().set(std::string(kUrgentResetBlanks, ' '));
  for (int i = 0; i < kBoxCount; ++i) p.data.box_mark(i).set(kBoxClear);
  p.data.recipient().set(std::string(kRecipientResetBlanks, ' '));
}

void place_cursor_at_application_position(Program& p) {
  p.console.place_cursor(std::max<int>(1, p.data.application_row().get()),
                         std::max<int>(1, p.data.application_column().get()));
}

}  // namespace quillbox::program
