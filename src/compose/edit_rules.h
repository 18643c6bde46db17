// What one key does to the edit buffer of the form's two line editors. The editors' loops draw;
// these rules only decide, so they can be checked key by key without a screen.
#pragma once

#include <cstddef>
#include <string>

#include "console/console.h"

namespace quillbox::compose {

using console::Key;

enum class EditStep {
  Ignore,    // nothing changes, nothing is drawn (a full field refuses a character this way too)
  Redraw,    // the buffer changed (or Backspace found it empty): draw it again
  Confirm,   // Enter
  MoveUp,
  MoveDown,
  Quit,      // Esc
};

constexpr std::size_t kPhoneWidth = 14;
constexpr char kCommaReplacement = '\xBF';  // a comma would split the stored line into two items
constexpr std::string_view kPhoneStart = "(";

// The text-line editor's rules for a key that has passed the first-key menu: Esc, Up and Down,
// a comma turned into 0BFh, Enter, other extended keys ignored, Backspace, and any other character
// appended unless the buffer already holds `width` characters.
EditStep text_line_key(std::string& buffer, Key key, std::size_t width);

// The phone-number editor's rules: digits only, with ") " added when the buffer reaches 4
// characters and "-" when it reaches 9, by length alone; at most 14 characters; a buffer emptied
// by Backspace starts again from "(", so the parenthesis can never be removed.
EditStep phone_key(std::string& buffer, Key key);

}  // namespace quillbox::compose
