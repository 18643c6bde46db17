/*
 * Scans a command's words for a help request or a word it does not know, and builds the refusal
 * that points to the usage.
 */
#include "station/host/command_words.h"

#include <algorithm>

namespace quillbox::station {

bool asks_for_help(const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(), [](const std::string& w) { return w == "--help" || w == "-h"; });
}

std::string refusal_text(std::string_view command, const std::string& error) {
  const std::string help = command.empty() ? "quillbox --help" : "quillbox " + std::string(command) + " --help";
  return "quillbox: " + error + " (" + help + " shows the usage)";
}

std::string refusal_line(std::string_view command, const std::string& error) { return refusal_text(command, error) + "\n"; }

// A known option carries the index past its value unexamined: with --drive known, "--drive
// --sound" passes, while "--sound" alone is given back.
std::string first_unknown_word(const std::vector<std::string>& words, const std::vector<std::string>& value_options) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const bool takes_value = std::find(value_options.begin(), value_options.end(), words[i]) != value_options.end();
    if (!takes_value) return words[i];
    ++i;  // its value
  }
  return "";
}

}  // namespace quillbox::station
