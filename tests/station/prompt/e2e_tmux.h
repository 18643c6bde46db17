// The real station binary in tmux panes: a private tmux server, keys sent as a terminal would send
// them, and the panes read back with their colours. Waits poll the pane with a bound, never sleep
// a fixed time.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "scratch_directory.h"

namespace quillbox::station::e2e {

namespace fs = std::filesystem;

inline std::string shell_quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string joined_quoted(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& w : words) line += (line.empty() ? "" : " ") + shell_quoted(w);
  return line;
}

struct CommandResult {
  int status = -1;
  std::string output;
};

inline CommandResult run_command(const std::string& line) {
  CommandResult result;
  FILE* pipe = popen((line + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) result.output.append(buf, n);
  result.status = pclose(pipe);
  return result;
}

inline bool tmux_available() { return run_command("command -v tmux >/dev/null").status == 0; }

using test::ScratchDirectory;

// One private tmux server (its own socket name), killed with every pane when the object goes.
class TmuxServer {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 26;  // the PC's 25 rows and the station's status line

  explicit TmuxServer(const fs::path& scratch) : config_(scratch / "tmux.conf") {
    static std::atomic<int> count{0};
    socket_ = "qx-e2e-" + std::to_string(getpid()) + "-" + std::to_string(count++);
    // No status bar, and a pane that stays after its program ends, so its exit status can be read.
    // A terminal of 16 colours, as the pane's colour checks read them, whatever the tests run in.
    std::ofstream(config_) << "set -g status off\nset -g remain-on-exit on\nset -g history-limit 0\n"
                              "set -g default-terminal screen\nset-environment -gu COLORTERM\n";
  }
  ~TmuxServer() { tmux({"kill-server"}); }
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  // Starts `command` in a new detached session of 80 x 26 (or as given) named `session`.
  CommandResult start(const std::string& session, const std::vector<std::string>& command, int columns = kColumns,
                      int rows = kRows) {
    return tmux({"new-session", "-d", "-s", session, "-x", std::to_string(columns), "-y", std::to_string(rows),
                 "exec " + joined_quoted(command)});
  }
  // Key names as tmux knows them: "M-q", "Enter", "Escape", "F10", "C-]".
  void keys(const std::string& session, const std::vector<std::string>& names) {
    std::vector<std::string> words = {"send-keys", "-t", session};
    words.insert(words.end(), names.begin(), names.end());
    tmux(words);
  }
  // The session's window takes a new size, and its program gets SIGWINCH.
  void resize(const std::string& session, int columns, int rows) {
    tmux({"resize-window", "-t", session, "-x", std::to_string(columns), "-y", std::to_string(rows)});
  }
  // Text typed character by character, no key names.
  void text(const std::string& session, const std::string& typed) { tmux({"send-keys", "-t", session, "-l", typed}); }

  // Text pasted into the pane at once, as a terminal's paste gives it (tmux's paste buffer).
  void paste(const std::string& session, const std::string& pasted) {
    tmux({"set-buffer", "-b", "qx-paste", "--", pasted});
    tmux({"paste-buffer", "-d", "-r", "-b", "qx-paste", "-t", session});
  }

  // The pane's rows as text, or with the SGR codes of every colour change (capture-pane -e).
  // With `whole_rows` trailing blanks are kept (tmux leaves them out otherwise, painted or not).
  std::string capture(const std::string& session, bool with_colours = false, bool whole_rows = false) {
    std::vector<std::string> words = {"capture-pane", "-p", "-t", session};
    if (with_colours) words.push_back("-e");
    if (whole_rows) words.push_back("-N");
    return tmux(words).output;
  }
  std::string pane_value(const std::string& session, const std::string& format) {
    std::string out = tmux({"display-message", "-p", "-t", session, format}).output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  // Polls the pane until `ready` holds for its text; false after `limit`.
  bool wait_for(const std::string& session, const std::function<bool(const std::string&)>& ready,
                std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (ready(capture(session))) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  }
  bool wait_for_text(const std::string& session, const std::string& wanted,
                     std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return wait_for(session, [&](const std::string& s) { return s.find(wanted) != std::string::npos; }, limit);
  }

  // The tmux command line that reaches this server, for a command run elsewhere (a client of it
  // inside another server's pane).
  std::string command_line() const { return joined_quoted({"tmux", "-L", socket_, "-f", config_.string()}); }

 private:
  CommandResult tmux(const std::vector<std::string>& words) {
    std::vector<std::string> all = {"tmux", "-L", socket_, "-f", config_.string()};
    all.insert(all.end(), words.begin(), words.end());
    return run_command(joined_quoted(all));
  }

  fs::path config_;
  std::string socket_;
};

// The lines of a capture, without their line ends.
inline std::vector<std::string> capture_lines(const std::string& capture) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = capture.find('\n', start)) != std::string::npos; start = at + 1)
    lines.push_back(capture.substr(start, at - start));
  if (start < capture.size()) lines.push_back(capture.substr(start));
  return lines;
}

// The station's status row under the PC's 25 rows; empty when the capture has none.
inline std::string status_row(const std::string& capture) {
  const auto lines = capture_lines(capture);
  return lines.size() >= 26 ? lines[25] : std::string();
}

// One character cell of a colour capture: its UTF-8 text and the SGR state it was drawn in.
struct PaneCell {
  std::string text;
  int foreground = 39;  // 30-37, 90-97, or 39 for the terminal's default
  int background = 49;  // 40-47, 100-107, or 49
  bool blink = false;
};

// Splits a capture-pane -e into rows of cells, following the SGR codes as a terminal would. tmux
// writes only the changes of the drawing state, also across line ends, so the state runs on from
// one row into the next.
inline std::vector<std::vector<PaneCell>> colour_rows(const std::string& capture) {
  std::vector<std::vector<PaneCell>> rows(1);
  PaneCell state;
  const std::string& line = capture;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '\n') {
      rows.emplace_back();
      ++i;
      continue;
    }
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      const std::size_t end = line.find_first_of("ABCDEFGHJKSTfmnsu", i + 2);
      if (end == std::string::npos) break;
      if (line[end] == 'm') {
        std::vector<int> codes;
        std::string params = line.substr(i + 2, end - i - 2);
        if (params.empty()) params = "0";
        std::size_t p = 0;
        while (p <= params.size()) {
          const std::size_t semi = params.find(';', p);
          const std::string one = params.substr(p, semi == std::string::npos ? std::string::npos : semi - p);
          codes.push_back(one.empty() ? 0 : std::stoi(one));
          if (semi == std::string::npos) break;
          p = semi + 1;
        }
        for (int code : codes) {
          if (code == 0) state = PaneCell{};
          else if (code == 5) state.blink = true;
          else if (code == 25) state.blink = false;
          else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97) || code == 39) state.foreground = code;
          else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107) || code == 49) state.background = code;
        }
      }
      i = end + 1;
      continue;
    }
    const auto lead = static_cast<unsigned char>(line[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    PaneCell cell = state;
    cell.text = line.substr(i, length);
    rows.back().push_back(cell);
    i += length;
  }
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

}  // namespace quillbox::station::e2e
