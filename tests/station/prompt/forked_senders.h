// Senders in host processes of their own, and the check of what they left in a message file:
// each sender reports "sent TO TAG" or "failed TO TAG" per note, and a message file must hold
// nothing but whole records.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "station/prompt/reliability_station.h"

namespace quillbox::testing {

constexpr int kTickLimit = 3000;  // per step: far beyond the append lock's own wait
constexpr auto kRealTimePerTick = std::chrono::microseconds(500);
constexpr auto kPauseBetweenSends = std::chrono::milliseconds(20);
constexpr std::size_t kRecordLineWidth = 48;
const std::string kEraseLine = std::string(80, ' ') + "\r\n";
const std::string kNotSent = "MESSAGE NOT SENT!";

inline std::string tag_of(int station, int send) {
  char text[16];
  std::snprintf(text, sizeof text, "W%02d%02d", station, send);
  return text;
}

// Ticks, with a little real time for the other processes, until `done` or the limit.
inline bool tick_until(ReliabilityStation& st, const std::function<bool()>& done) {
  for (int i = 0; i < kTickLimit; ++i) {
    if (done()) return true;
    st.ticks(1);
    std::this_thread::sleep_for(kRealTimePerTick);
  }
  return done();
}

// Station `number` (QX resident) sends `sends` notes, the j-th to recipient_of(j), each tagged
// in its From field, and reports each; 0 when all went through the form, else where it stuck.
inline int send_notes(ReliabilityStation& st, int number, int sends, const std::function<std::string(int)>& recipient_of,
                      std::ostream& report) {
  for (int j = 0; j < sends; ++j) {
    const std::string to = recipient_of(j), tag = tag_of(number, j);
    st.pop_up();
    if (!st.form_shown()) return 3;
    st.type(tag + "\n\n\nn\n\n\n\n\n\n" + to + "\n");
    st.press("f10");
    bool notice = false;
    if (!tick_until(st, [&] { return st.at_prompt() || (notice = st.shows(kNotSent)); })) return 4;
    if (notice) {
      // What the station said, for the test's log: the notice names the failure.
      std::fprintf(stderr, "station %d, note %s not sent:\n%s\n", number, tag.c_str(), st.harness().screen().c_str());
      st.press("q");
      if (!tick_until(st, [&] { return st.at_prompt(); })) return 5;
      // The failed note comes back at the next pop-up; Esc drops it, so the next send is a new note.
      st.pop_up();
      if (!st.form_shown()) return 3;
      st.press("esc");
      if (!tick_until(st, [&] { return st.at_prompt(); })) return 5;
    }
    report << (notice ? "failed " : "sent ") << to << " " << tag << "\n" << std::flush;
    std::this_thread::sleep_for(kPauseBetweenSends);  // the others get their turns in between
  }
  return st.machine().stopped() ? 6 : 0;
}

// Runs `body` in a child process; its return value is the child's exit status.
inline pid_t fork_station(const std::string& what, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  int code = 7;
  try {
    code = body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), e.what());
  }
  std::fflush(nullptr);
  ::_exit(code);
}

// The exit status of a child, or 100 + the signal that ended it.
inline int wait_for(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Bytes as text for a failure message, those outside printable ASCII as \xHH.
inline std::string shown_bytes(const std::string& bytes) {
  std::string out;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b < 0x7F) {
      out += ch;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

// The records of a message file (without its end mark): an erase line may come first, then
// nothing but whole records, each an empty line, a top border, 48-column lines and a bottom
// border. Gives the From value of each; a cut or mangled record is a test failure.
inline std::vector<std::string> records_in(const std::string& what, std::string bytes) {
  std::vector<std::string> tags;
  if (bytes.rfind(kEraseLine, 0) == 0) bytes.erase(0, kEraseLine.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\xBC\r\n", at);
    if (bytes.compare(at, 3, "\r\n\xC9") != 0 || end == std::string::npos) {
      ADD_FAILURE() << what << ": no whole record at byte " << at << " of " << bytes.size() << ": "
                    << shown_bytes(bytes.substr(at >= 8 ? at - 8 : 0, 72));
      return tags;
    }
    const std::string record = bytes.substr(at + 2, end + 3 - at - 2);
    for (std::size_t line = 0; line < record.size();) {
      const std::size_t eol = record.find("\r\n", line);
      if (eol == std::string::npos) break;
      if (eol - line != kRecordLineWidth)
        ADD_FAILURE() << what << ": a record line " << eol - line << " wide at byte " << at;
      line = eol + 2;
    }
    const std::size_t from = record.find("From: ");
    tags.push_back(from == std::string::npos ? "?" : record.substr(from + 6, 5));
    at = end + 3;
  }
  return tags;
}

inline void expect_one_end_mark(const std::string& what, const std::string& bytes) {
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\x1A'), 1) << what;
  EXPECT_TRUE(!bytes.empty() && bytes.back() == '\x1A') << what;
}

struct SenderReports {
  std::map<std::string, std::vector<std::string>> sent;  // recipient -> tags
  int failed = 0;
};

// The reports of senders 0 to count-1, each in dir/sender<N>.
inline SenderReports read_reports(const fs::path& dir, int count) {
  SenderReports r;
  for (int i = 0; i < count; ++i) {
    std::ifstream in(dir / ("sender" + std::to_string(i)));
    std::string outcome, to, tag;
    while (in >> outcome >> to >> tag) {
      if (outcome == "sent") r.sent[to].push_back(tag);
      else ++r.failed;
    }
  }
  return r;
}

}  // namespace quillbox::testing
