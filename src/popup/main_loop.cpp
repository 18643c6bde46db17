#include "popup/main_loop.h"

#include "compose/form.h"
#include "core/failure_traps.h"
#include "core/popup_exit.h"
#include "core/program.h"
#include "delivery/sending.h"
#include "popup/attribute_rule.h"
#include "popup/busy_signal.h"
#include "reader/own_messages.h"
#include "support/file_routines.h"

namespace quillbox::program {

namespace {

constexpr int kFrameForeground = 0, kFillForeground = 15, kTitleForeground = 12, kShadowBackground = 0;
constexpr compose::FirstKeyFunctions kOwnMessageFunctions{run_message_reader, erase_own_messages, print_own_messages};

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

// The message goes out with its notices on the form's hint line; the pop-up ends either way.
// The note is kept until it is sent, so a send that fails by any route, a trap's included,
// leaves it for the next pop-up.
[[noreturn]] void send_the_message(Program& p) {
  p.data.note_kept().set(true);
  compose::show_hint_notice(p, compose::HintNotice::Sending);
  const std::int16_t result = delivery::deliver_to_recipient(p);
  if (result != support::kResultOk) {
    compose::show_send_failure(p, delivery::send_failure(result));
    wait_for_a_key(p);
  } else {
    p.data.note_kept().set(false);
  }
  place_cursor_at_application_position(p);
  end_the_popup(p);
}

// Esc drops the note, a kept one too.
[[noreturn]] void quit_the_form(Program& p) {
  p.data.note_kept().set(false);
  place_cursor_at_application_position(p);
  end_the_popup(p);
}

}  // namespace

void work_out_window_attributes(Program& p) {
  ProgramData& d = p.data;
  const int b = d.main_background().get();
  d.frame_attribute().set(attribute_rule(kFrameForeground, b));
  d.fill_attribute().set(attribute_rule(kFillForeground, b));
  // The main background is the foreground argument here: with background 1 the shadow is the pair
  // (1, 0), the frame (0, 1).
  d.shadow_attribute().set(attribute_rule(b, kShadowBackground));
  d.title_attribute().set(attribute_rule(kTitleForeground, b));
}

void run_popup_cycle(Program& p) {
  ProgramData& d = p.data;
  p.console.show_cursor();
  p.kernel.sleep(d.sleep_scan(), d.sleep_shift(), d.sleep_status());
  // Taken before hide_cursor, so the recorded cursor shape is not the hidden one.
  take_application_cursor(p);
  p.console.hide_cursor();
  const std::int16_t status = d.sleep_status().get();
  if (status == kernel::kStatusBusyPopup) {
    // DOS cannot be called in this pop-up: only the ports, and the interrupted screen stays.
    sound_busy_signal(p);
    return;
  }
  // Tested after the busy status, which is not kStatusOk either and would otherwise end the
  // program.
  if (status != kernel::kStatusOk) abort_on_installation_failure(p, status);
  work_out_window_attributes(p);
  switch (compose::show_the_form(p, kOwnMessageFunctions)) {
    // No break is needed: both handlers are [[noreturn]], so Send cannot run on into Quit.
    case compose::FormEnd::Send: send_the_message(p);
    case compose::FormEnd::Quit: quit_the_form(p);
  }
}

void run_main_loop(Program& p) {
  for (;;) run_guarded(p, [&p] { run_popup_cycle(p); });
}

}  // namespace quillbox::program
