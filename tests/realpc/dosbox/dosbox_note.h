// The steps of a user of QX in DOSBox that the tests of its interrupt entries repeat: a pop-up
// that goes away with Esc, and one that sends a note with F10. Keys typed before a pop-up has
// begun are dropped (the kernel takes them for the hot key's), so each step waits until the
// DOSBox window shows the form's background, and after it until the form has gone.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "compose/form_layout.h"
#include "realpc/dosbox/dosbox_session.h"

namespace quillbox::realpc_test {

// Until a cell inside the form's window shows a background, or no longer: one near its bottom,
// where the prompt's screen is black (DOSBox's welcome box at the top is blue).
inline bool wait_for_form(DosBoxSession& dos, bool shown, std::chrono::seconds limit = DosBoxSession::kWaitLimit) {
  constexpr std::uint32_t kBlack = 0;
  return DosBoxSession::wait_until(
      [&] {
        const auto colour = dos.background_at(compose::kWindowBottom - 3, compose::kWindowLeft + 1);
        return colour && ((*colour != kBlack) == shown);
      },
      limit);
}

// The hot key until the form shows. The screen is back before the kernel has finished returning
// to sleep (the swap, the vectors), and a hot key pressed meanwhile is not one: it is pressed
// again after a while.
inline bool pop_up(DosBoxSession& dos) {
  constexpr std::chrono::seconds kPressAgainAfter{5};
  for (int press = 0; press < DosBoxSession::kWaitLimit / kPressAgainAfter; ++press) {
    dos.key("alt+q");
    if (wait_for_form(dos, true, kPressAgainAfter)) return true;
  }
  return false;
}

// The hot key, then Esc; true when the form came and went.
inline bool pop_up_and_leave(DosBoxSession& dos) {
  if (!pop_up(dos)) return false;
  dos.key("Escape");
  return wait_for_form(dos, false);
}

// The hot key, a note from `from` to `to` with F10; true once S:\<to>.MSG holds it and the form
// has gone.
inline bool pop_up_and_send(DosBoxSession& dos, const std::string& to, const std::string& from) {
  if (!pop_up(dos)) return false;
  dos.type(from);
  dos.key("Return");
  dos.type("Initech");
  dos.key("Return");
  dos.type("5550001234");
  dos.key("Return");
  dos.type("y");      // urgent
  dos.key("space");   // telephoned
  for (int box = 1; box <= 6; ++box) dos.key("Return");  // on to the recipient
  dos.type(to);
  dos.key("Return");
  dos.key("F10");
  const fs::path file = dos.drive_s() / (to + ".MSG");
  const bool sent = DosBoxSession::wait_until([&] {
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return text.find(from) != std::string::npos;
  });
  return sent && wait_for_form(dos, false);
}

}  // namespace quillbox::realpc_test
