/*
 * Composes one line of text for a terminal from messages kept in one list. post first removes the
 * source's older message and then appends, so a source has at most one entry and its new text
 * counts as the newest. line picks what to show in a fixed order, the station-key menu, then held
 * modifiers, then messages with the key hint, and passes the result through fitted for the exact
 * width.
 */
#include "station/status_row.h"

#include <algorithm>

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
    // Stops at the character that would be one too many, not at a byte, so the last one keeps its
    // continuation bytes; used never passes columns and the padding below cannot underflow.
    if (starts_character && used == columns) break;
    if (starts_character) ++used;
    out += text[i];
  }
  return out + std::string(columns - used, ' ');
}

}  // namespace

void StatusRow::post(const std::string& source, const std::string& text) {
  take_back(source);
  messages_.push_back({source, text});
}

void StatusRow::take_back(const std::string& source) {
  std::erase_if(messages_, [&](const Message& m) { return m.source == source; });
}

bool StatusRow::showing(const std::string& source) const {
  return std::any_of(messages_.begin(), messages_.end(), [&](const Message& m) { return m.source == source; });
}

std::string StatusRow::line(int columns, bool station_key_pressed, const std::set<std::string>& held) const {
  // A negative width becomes 0; cast as it is, it would turn into a huge size.
  const auto width = static_cast<std::size_t>(std::max(columns, 0));
  if (station_key_pressed) {
    const std::string menu = std::string(" ") + kStationKeysMenu;
    // The long menu with its leading space takes 105 columns; narrower terminals get the short
    // one.
    return fitted(columns_of(menu) <= width ? menu : std::string(" ") + kStationKeysMenuShort, width);
  }
  if (!held.empty()) {
    std::string text = " Holding";
    for (const auto& m : held) text += " " + m;
    return fitted(text + " for the next key", width);
  }
  std::string text = " ";
  for (auto it = messages_.rbegin(); it != messages_.rend(); ++it)
    text += (it == messages_.rbegin() ? "" : kSeparator) + it->text;
  const std::string hint =
      messages_.empty() ? std::string("Quillbox station   ") + kStationKeysHint : kSeparator + std::string(kStationKeysHint);
  // The station keys only where they fit whole: a cut hint helps nobody.
  if (columns_of(text) + columns_of(hint) <= width) text += hint;
  return fitted(text, width);
}

}  // namespace quillbox::station
