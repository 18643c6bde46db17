#include "popup/main_loop.h"

#include "popup/busy_signal.h"
#include "startup/failure_traps.h"
#include "startup/program.h"

namespace quillbox::program {

namespace {

constexpr int kFrameForeground = 0, kFillForeground = 15, kTitleForeground = 12, kShadowBackground = 0;

void take_application_cursor(Program& p) {
  ProgramData& d = p.data;
  p.kernel.cursor_query(d.cursor_page(), d.application_row(), d.application_column(), d.cursor_start(),
                        d.cursor_end());
}

[[noreturn]] void abort_on_installation_failure(Program& p, std::int16_t status) {
  p.console.print("Stay-Res Error");
  p.console.print_number(status);
  p.console.print("..Aborting.", true);
  p.console.end_program();
}

}  // namespace

void work_out_window_attributes(Program& p) {
  ProgramData& d = p.data;
  const int b = d.main_background().get();
  d.frame_attribute().set(attribute_rule(kFrameForeground, b));
  d.fill_attribute().set(attribute_rule(kFillForeground, b));
  d.shadow_attribute().set(attribute_rule(b, kShadowBackground));
  d.title_attribute().set(attribute_rule(kTitleForeground, b));
}

void run_popup_cycle(Program& p) {
  ProgramData& d = p.data;
  p.console.show_cursor();
  p.kernel.sleep(d.sleep_scan(), d.sleep_shift(), d.sleep_status());
  take_application_cursor(p);
  p.console.hide_cursor();
  const std::int16_t status = d.sleep_status().get();
  if (status == kernel::kStatusBusyPopup) {
    // DOS cannot be called in this pop-up: only the ports, and the interrupted screen stays.
    sound_busy_signal(p);
    return;
  }
  if (status != kernel::kStatusOk) abort_on_installation_failure(p, status);
  work_out_window_attributes(p);
  show_the_form(p);
}

void run_main_loop(Program& p) {
  for (;;) run_guarded(p, [&p] { run_popup_cycle(p); });
}

void end_the_popup(Program& p) {
  // A stretch abandoned by a failure may leave a file open; nothing else would ever close it.
  p.console.close_all();
  p.console.set_colours(kEndColourForeground, kEndColourBackground);
  reset_form_values(p);
  p.data.layout_line().set(0);
  p.data.own_keys_offered().set(true);
  throw EndPopup{};
}

}  // namespace quillbox::program
