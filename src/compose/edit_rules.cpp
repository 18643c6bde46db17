/*
 * Turns one keystroke into an EditStep for the caller, editing the field's buffer in place. Both
 * field editors try the shared keys first, so leaving, moving and confirming work the same in
 * each, and handle only the remaining characters themselves.
 */
#include "compose/edit_rules.h"

namespace quillbox::compose {
namespace {

std::optional<EditStep> common_key(Key key) {
  if (key == Key::character(console::kEsc)) return EditStep::Quit;
  if (key == Key::scan(console::kScanUp)) return EditStep::MoveUp;
  if (key == Key::scan(console::kScanDown)) return EditStep::MoveDown;
  // Has to follow the arrow tests; past it, key.code is known to be a character, not a scan code.
  if (key.extended) return EditStep::Ignore;
  if (key.code == console::kEnter) return EditStep::Confirm;
  return std::nullopt;
}

EditStep backspace(std::string& buffer) {
  if (!buffer.empty()) buffer.pop_back();
  return EditStep::Redraw;
}

}  // namespace

EditStep text_line_key(std::string& buffer, Key key, std::size_t width) {
  if (!key.extended && key.code == ',') key.code = static_cast<std::uint8_t>(kCommaReplacement);
  if (auto step = common_key(key)) return *step;
  if (key.code == console::kBackspace) return backspace(buffer);
  // Tested after backspace and the shared keys, so a full line can still be shortened or left.
  if (buffer.size() >= width) return EditStep::Ignore;
  buffer.push_back(static_cast<char>(key.code));
  return EditStep::Redraw;
}

EditStep phone_key(std::string& buffer, Key key) {
  if (key == Key::character(')')) return EditStep::Ignore;
  if (auto step = common_key(key)) return *step;
  if (key.code == console::kBackspace) {
    backspace(buffer);
    if (buffer.empty()) buffer = kPhoneStart;
    return EditStep::Redraw;
  }
  if (key.code < '0' || key.code > '9') return EditStep::Ignore;
  buffer.push_back(static_cast<char>(key.code));
  // Typing 5 after "(55" gives "(555", which grows to "(555) "; the third digit after that makes
  // nine characters and brings the dash.
  if (buffer.size() == 4) buffer += ") ";
  if (buffer.size() == 9) buffer += "-";
  if (buffer.size() > kPhoneWidth) {
    buffer.pop_back();
    return EditStep::Ignore;
  }
  return EditStep::Redraw;
}

}  // namespace quillbox::compose
