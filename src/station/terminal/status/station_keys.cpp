/*
 * Looks up the station's keys in kStationKeys and builds every help text from that table. The
 * menus and the usage take the same path: grouped picks one text column and merges neighbouring
 * keys that share a text, then the result is joined into a row or wrapped into lines. Lookups go
 * either from a pressed key to its entry or from an action to the first entry that has it.
 */
#include "station/terminal/status/station_keys.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace quillbox::station {

namespace {

constexpr std::string_view kMenuGap = "  ";
constexpr std::size_t kUsageColumns = 95;  // as wide as the usage's other paragraphs

// Keys side by side whose text is the same, said once: "l/r Shift".
struct KeysAndText {
  std::vector<std::string_view> keys;
  std::string_view text;
};

// The member pointer chooses the column, so one function serves menu, short_menu and usage.
// Entries with an empty text there are left out, as Esc is from both menus.
std::vector<KeysAndText> grouped(std::string_view StationKey::*text) {
  std::vector<KeysAndText> groups;
  for (const StationKey& entry : kStationKeys) {
    if ((entry.*text).empty()) continue;
    // Only the latest group is compared, so keys meant to share a text must stand together in the
    // table: l and r both say "Shift" in the short menu and become "l/r Shift".
    if (!groups.empty() && groups.back().text == entry.*text) {
      groups.back().keys.push_back(entry.key);
    } else {
      groups.push_back({{entry.key}, entry.*text});
    }
  }
  return groups;
}

std::string joined(const std::vector<std::string_view>& keys, std::string_view between) {
  std::string out;
  for (const std::string_view key : keys) out += (out.empty() ? "" : std::string(between)) + std::string(key);
  return out;
}

std::string menu_of(std::string_view StationKey::*text) {
  std::string out;
  for (const KeysAndText& group : grouped(text))
    out += (out.empty() ? "" : std::string(kMenuGap)) + joined(group.keys, "/") + " " + std::string(group.text);
  return out;
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  for (std::size_t start = 0; start < text.size();) {
    // For the last word find gives npos, which is cut back to the end of the text.
    const std::size_t end = std::min(text.find(' ', start), text.size());
    words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// The words in lines no wider than `columns` (unless one word is), each ending in a line end.
std::string wrapped(const std::vector<std::string>& words, std::size_t columns) {
  std::string out, line;
  for (const std::string& word : words) {
    // The 1 is the space before the word; a line of exactly `columns` characters is still allowed.
    if (!line.empty() && line.size() + 1 + word.size() > columns) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return out + line + "\n";
}

bool same_key(std::string_view named, const std::string& host_name) {
  // Only the table's name is lowered, so host_name must already be lower case: "Esc" matches
  // "esc". Giving both ends makes names of different length unequal.
  return std::equal(named.begin(), named.end(), host_name.begin(), host_name.end(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// The first entry that does `action` (the table has one for each).
const StationKey& entry_of(StationAction action) {
  // The result is dereferenced without a check, so an action asked for here must have an entry.
  // For Hold, which has several, this is the "s" entry.
  return *std::find_if(kStationKeys.begin(), kStationKeys.end(),
                       [action](const StationKey& entry) { return entry.action == action; });
}

}  // namespace

// The plain byte 0x1D is parsed to "station", while kitty and modifyOtherKeys sequences report "]"
// with ctrl.
bool is_station_key(const HostKey& key) { return key.name == "station" || (key.name == "]" && key.ctrl); }

const StationKey& station_key_after(const HostKey& key) {
  // Only the name counts, so x with Shift still finds "x". A key that came as text has an empty
  // name and matches no entry.
  const auto found = std::find_if(kStationKeys.begin(), kStationKeys.end(),
                                  [&](const StationKey& entry) { return same_key(entry.key, key.name); });
  return found != kStationKeys.end() ? *found : entry_of(StationAction::LetGo);
}

std::string_view station_key_of(StationAction action) { return entry_of(action).key; }

std::string station_keys_for(StationAction action) {
  return std::string(kStationKeyName) + " " + std::string(station_key_of(action));
}

std::string station_keys_menu() { return "Station key: " + menu_of(&StationKey::menu); }

std::string station_keys_short_menu() { return menu_of(&StationKey::short_menu); }

std::string station_keys_hint() { return std::string(kStationKeyName) + " station keys (both Shifts, Ctrl-Break, leave)"; }

// A line is not broken between a key and the words that say what it does: "a (Alt)".
std::string station_keys_usage() {
  std::vector<std::string> words = words_of("Station keys: " + std::string(kStationKeyName) + " and then");
  const std::vector<KeysAndText> groups = grouped(&StationKey::usage);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    std::vector<std::string> said = words_of(groups[i].text);
    // Keys and first word are glued into one element, and wrapped breaks lines only between
    // elements: "l or r (one" stays whole. The text has at least one word because grouped skips
    // empty ones.
    said.front() = joined(groups[i].keys, " or ") + " (" + said.front();
    // For a one-word text this is the same element as the front, giving "a (Alt),". The last group
    // ends with a full stop instead of a comma.
    said.back() += i + 1 < groups.size() ? ")," : ").";
    words.insert(words.end(), said.begin(), said.end());
  }
  return wrapped(words, kUsageColumns) + "Leaving: EXIT at the C:\\> prompt, or " + std::string(kStationKeyName) +
         " and then " + std::string(station_key_of(StationAction::Leave)) + ".\n";
}

}  // namespace quillbox::station
