// The steps of a user of QX in DOSBox that the tests of its interrupt entries repeat: a pop-up
// that goes away with Esc, and one that sends a note with F10.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "realpc/dosbox_session.h"

namespace quillbox::realpc_test {

// The time a key needs to reach DOSBox's PC and a pop-up (a swap included) to come or go;
// generous for a loaded machine and the slowest processor speed the tests use.
constexpr std::chrono::milliseconds kPopupSettle{3000};

// QX.CFG for BOB: the hot key Alt+Q, no start-up tune.
constexpr char kBobsConfiguration[] = "C:\\\r\nS:\\\r\n1\r\n4\r\nBOB\r\nALT\r\nQ\r\nN\r\n";

inline void pop_up_and_leave(DosBoxSession& dos) {
  dos.key("alt+q");
  std::this_thread::sleep_for(kPopupSettle);
  dos.key("Escape");
  std::this_thread::sleep_for(kPopupSettle);
}

// The hot key, a note from `from` to `to` with F10; true once S:\<to>.MSG holds it.
inline bool pop_up_and_send(DosBoxSession& dos, const std::string& to, const std::string& from) {
  dos.key("alt+q");
  std::this_thread::sleep_for(kPopupSettle);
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
  std::this_thread::sleep_for(kPopupSettle);
  dos.key("F10");
  const fs::path file = dos.drive_s() / (to + ".MSG");
  const bool sent = DosBoxSession::wait_until([&] {
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return text.find(from) != std::string::npos;
  });
  std::this_thread::sleep_for(kPopupSettle);  // the pop-up closes
  return sent;
}

}  // namespace quillbox::realpc_test
