// What every command of the binary does alike with its words: --help anywhere asks for the
// command's usage, and a word it cannot use is refused in one line that points to that usage.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillbox::station {

// True when a word is --help or -h.
bool asks_for_help(const std::vector<std::string>& words);

// "quillbox: ERROR (quillbox COMMAND --help shows the usage)"; `command` empty for the binary
// itself. refusal_line is the same with its line end.
std::string refusal_text(std::string_view command, const std::string& error);
std::string refusal_line(std::string_view command, const std::string& error);

// The first of `words` that is not one of `value_options` with its value; empty when all are.
std::string first_unknown_word(const std::vector<std::string>& words, const std::vector<std::string>& value_options);

}  // namespace quillbox::station
