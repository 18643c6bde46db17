/*
 * Fills the form's fields in the program data and hands them to the sending routine, whose result
 * goes back unchanged.
 */
#include "realpc/scenarios/record_scenario.h"

#include "compose/form_layout.h"
#include "delivery/sending.h"

namespace quillbox::realpc_test {

std::int16_t deliver_a_note(program::Program& p, std::uint16_t transfer_segment, const char* from) {
  program::ProgramData& d = p.data;
  d.transfer_buffer_segment().set(transfer_segment);
  d.message_directory().set("S:\\");
  d.user_name().set("BOB");
  d.date_text().set(p.console.date_text());
  d.time_text().set(p.console.time_text().substr(0, compose::kTimeTextLength));
  d.from().set(from);
  d.of().set("Initech");
  d.phone().set("(555) 000-1234");
  d.urgent().set("Y");
  // Boxes without a mark get a blank rather than being skipped, so nothing from an earlier note
  // remains.
  for (int box = 0; box < program::kBoxCount; ++box) d.box_mark(box).set(box == 0 || box == 2 ? "X" : " ");
  d.recipient().set("CAROL");
  return delivery::deliver_to_recipient(p);
}

}  // namespace quillbox::realpc_test
