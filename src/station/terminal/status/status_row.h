// The station's status row under the PC's screen. Whoever has something to say (lost keys, a new
// message, a printer that failed) hands the row a message under a name of its own; the row draws
// the messages, newest first, and then the station keys as far as the terminal is wide. While
// the station key waits for its command, or modifiers are held for the next key, that is what
// the row shows instead.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillbox::station {

// Messages that fit the row together are shown together; otherwise one at a time, each for a few
// seconds in turn, and one too long for the row ends at a word with "...".
class StatusRow {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kTurn = std::chrono::seconds(4);  // each message's time when they take turns

  // Shows `text` for `source` until it is taken back, or for `lasting` when given; a source's new
  // message replaces its last.
  void post(const std::string& source, const std::string& text,
            std::optional<Clock::duration> lasting = std::nullopt, Clock::time_point now = Clock::now());
  void take_back(const std::string& source);
  // The station key's dismiss: the user has seen everything the row says.
  void dismiss_all() { messages_.clear(); }
  bool showing(const std::string& source, Clock::time_point now = Clock::now()) const;

  // How long the row may go undrawn: until a message's time runs out or, while several take
  // turns, until the next turn (a station that sleeps wakes for it). Nothing: no change is due.
  std::optional<Clock::duration> until_next_change(Clock::time_point now = Clock::now()) const;

  // The row for a terminal `columns` wide, padded to the full width.
  std::string line(int columns, bool station_key_pressed, const std::set<std::string>& held,
                   Clock::time_point now = Clock::now()) const;

 private:
  struct Message {
    std::string source, text;
    std::optional<Clock::time_point> until;
  };
  std::vector<std::string> current_texts(Clock::time_point now) const;  // newest first
  std::vector<Message> messages_;  // oldest first
};

}  // namespace quillbox::station
