#include "station/terminal/status/status_row.h"

#include <algorithm>

#include "station/terminal/status/station_keys.h"

namespace quillbox::station {

namespace {

constexpr const char* kSeparator = "  |  ";

// Terminal columns a UTF-8 text takes: one per character (the row holds no wide ones).
std::size_t columns_of(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Cuts or pads to exactly `columns` terminal columns.
std::string fitted(const std::string& text, std::size_t columns) {
  std::string out;
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts_character && used == columns) break;
    if (starts_character) ++used;
    out += text[i];
  }
  return out + std::string(columns - used, ' ');
}

// Within `columns`: whole when it fits, else up to the last blank that leaves room for "...".
std::string within(const std::string& text, std::size_t columns) {
  if (columns_of(text) <= columns) return text;
  constexpr std::string_view kCut = "...";
  if (columns <= kCut.size()) return fitted(text, columns);
  std::string head = fitted(text, columns - kCut.size());
  const auto blank = head.find_last_of(' ');
  if (blank != std::string::npos && blank > 0) head.erase(blank);
  head.erase(head.find_last_not_of(" ;:,|") + 1);
  return head + std::string(kCut);
}

}  // namespace

void StatusRow::post(const std::string& source, const std::string& text, std::optional<Clock::duration> lasting,
                     Clock::time_point now) {
  take_back(source);
  std::optional<Clock::time_point> until;
  if (lasting) until = now + *lasting;
  messages_.push_back({source, text, until});
}

std::vector<std::string> StatusRow::current_texts(Clock::time_point now) const {
  std::vector<std::string> texts;
  for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
    if (!it->until || now < *it->until) texts.push_back(it->text);
  }
  return texts;
}

void StatusRow::take_back(const std::string& source) {
  std::erase_if(messages_, [&](const Message& m) { return m.source == source; });
}

std::optional<StatusRow::Clock::duration> StatusRow::until_next_change(Clock::time_point now) const {
  std::optional<Clock::duration> soonest;
  const auto sooner = [&](Clock::duration d) { soonest = soonest ? std::min(*soonest, d) : d; };
  for (const Message& m : messages_)
    if (m.until && now < *m.until) sooner(*m.until - now);
  // Turns are only taken while more than one message stands; whether they fit together is the
  // drawing's to know, so a turn is due either way (a wake-up every few seconds at most).
  if (current_texts(now).size() > 1) sooner(kTurn - now.time_since_epoch() % kTurn);
  return soonest;
}

bool StatusRow::showing(const std::string& source, Clock::time_point now) const {
  return std::any_of(messages_.begin(), messages_.end(),
                     [&](const Message& m) { return m.source == source && (!m.until || now < *m.until); });
}

std::string StatusRow::line(int columns, bool station_key_pressed, const std::set<std::string>& held,
                            Clock::time_point now) const {
  const auto width = static_cast<std::size_t>(std::max(columns, 0));
  if (station_key_pressed) {
    const std::string menu = " " + station_keys_menu();
    return fitted(columns_of(menu) <= width ? menu : " " + station_keys_short_menu(), width);
  }
  if (!held.empty()) {
    std::string text = " Holding";
    for (const auto& m : held) text += " " + m;
    return fitted(text + " for the next key", width);
  }
  const std::vector<std::string> texts = current_texts(now);
  std::string text = " ";
  for (std::size_t i = 0; i < texts.size(); ++i) text += (i == 0 ? "" : kSeparator) + texts[i];
  if (columns_of(text) > width && texts.size() > 1) {
    // Too many for one row: each in turn, saying how many there are.
    const auto turn = static_cast<std::size_t>(now.time_since_epoch() / kTurn) % texts.size();
    const std::string count = " (" + std::to_string(turn + 1) + "/" + std::to_string(texts.size()) + ")";
    text = " " + within(texts[turn], width - std::min(width, columns_of(count) + 1)) + count;
  } else if (columns_of(text) > width) {
    text = " " + within(texts.front(), width - std::min<std::size_t>(width, 1));
  }
  const std::string hint = (texts.empty() ? "Quillbox station   " : kSeparator) + station_keys_hint();
  // The station keys only where they fit whole: a cut hint helps nobody.
  if (columns_of(text) + columns_of(hint) <= width) text += hint;
  return fitted(text, width);
}

}  // namespace quillbox::station
