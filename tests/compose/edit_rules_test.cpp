// The line editors' key rules, key sequence by key sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compose/edit_rules.h"

namespace quillbox::compose {
namespace {

using console::Key;

Key ch(char c) { return Key::character(static_cast<std::uint8_t>(c)); }
Key scan(std::uint8_t s) { return Key::scan(s); }
const Key kBack = ch('\b');

std::vector<Key> typed(const std::string& text) {
  std::vector<Key> keys;
  for (char c : text) keys.push_back(ch(c));
  return keys;
}

// The steps returned by phone_key are dropped, so the tests using this compare just the text that
// a key sequence leaves behind.
std::string phone_after(const std::vector<Key>& keys) {
  std::string buffer(kPhoneStart);
  for (Key k : keys) phone_key(buffer, k);
  return buffer;
}

// One buffer serves the whole test, so the final "abHP" also proves that the ending and ignored
// keys changed nothing.
TEST(TextLineRules, KeysEndingTheEdit) {
  std::string buffer = "ab";
  EXPECT_EQ(text_line_key(buffer, ch('\x1B'), 34), EditStep::Quit);
  EXPECT_EQ(text_line_key(buffer, scan(console::kScanUp), 34), EditStep::MoveUp);
  EXPECT_EQ(text_line_key(buffer, scan(console::kScanDown), 34), EditStep::MoveDown);
  EXPECT_EQ(text_line_key(buffer, ch('\r'), 34), EditStep::Confirm);
  for (std::uint8_t s : {console::kScanF10, console::kScanF1, std::uint8_t{0x4B}, std::uint8_t{0x53}})
    EXPECT_EQ(text_line_key(buffer, scan(s), 34), EditStep::Ignore) << int(s);
  // The letters of the arrows' scan codes are ordinary characters.
  EXPECT_EQ(text_line_key(buffer, ch('H'), 34), EditStep::Redraw);
  EXPECT_EQ(text_line_key(buffer, ch('P'), 34), EditStep::Redraw);
  EXPECT_EQ(buffer, "abHP");
}

TEST(TextLineRules, WidthLimitCommaAndBackspace) {
  std::string buffer;
  // The 34th character is still accepted and the next one is refused, so the limit is the greatest
  // length and not one past it.
  for (Key k : typed(std::string(34, 'a'))) EXPECT_EQ(text_line_key(buffer, k, 34), EditStep::Redraw);
  EXPECT_EQ(text_line_key(buffer, ch('b'), 34), EditStep::Ignore);
  EXPECT_EQ(buffer, std::string(34, 'a'));

  buffer.clear();
  EXPECT_EQ(text_line_key(buffer, kBack, 9), EditStep::Redraw);  // empty: redrawn, nothing changes
  EXPECT_EQ(buffer, "");
  for (Key k : typed("Smith, J")) text_line_key(buffer, k, 34);
  // A typed comma is kept as the byte BFh. The blank after it in the literal also ends the hex
  // escape.
  EXPECT_EQ(buffer, "Smith\xBF J");
  text_line_key(buffer, kBack, 34);
  EXPECT_EQ(buffer, "Smith\xBF ");

  buffer.clear();
  // "everybody" fills the width of 9 exactly, so the X is refused.
  for (Key k : typed("everybodyX")) text_line_key(buffer, k, 9);
  EXPECT_EQ(buffer, "everybody");
  // Control characters other than the ones with a rule are text too.
  EXPECT_EQ(text_line_key(buffer = "", ch('\x07'), 9), EditStep::Redraw);
  EXPECT_EQ(buffer, "\x07");
}

// The separators arrive with the digit before them: the third digit brings the closing parenthesis
// and blank, the sixth the hyphen. Typed separators and letters are dropped, so "5a5 5()-.1"
// counts as 5, 5, 5, 1.
TEST(PhoneRules, TenDigitsLayThemselvesOut) {
  EXPECT_EQ(phone_after(typed("5551234567")), "(555) 123-4567");
  EXPECT_EQ(phone_after(typed("55512345678")), "(555) 123-4567");  // the eleventh is refused
  EXPECT_EQ(phone_after(typed("5a5 5()-.1")), "(555) 1");
  EXPECT_EQ(phone_after(typed("123")), "(123) ");
}

// "123" shows as "(123) ", and two backspaces leave "(123", four characters long. Typing 4 makes
// five, past the length at which the parenthesis is added, so none appears; the 8 makes nine, the
// length that brings the hyphen, giving "(12345678-".
TEST(PhoneRules, SeparatorsComeFromTheLengthAlone) {
  struct Case {
    std::vector<Key> keys;
    std::string shown;
  };
  std::vector<Key> two_back = typed("123");
  two_back.insert(two_back.end(), {kBack, kBack});
  std::vector<Key> then_digits = two_back;
  for (Key k : typed("45678")) then_digits.push_back(k);
  // "(555) 123-4567" has 14 characters, so 14 backspaces would empty the buffer if the opening
  // parenthesis could be erased.
  std::vector<Key> fourteen_back = typed("5551234567");
  fourteen_back.insert(fourteen_back.end(), 14, kBack);
  std::vector<Key> back_over_paren = {kBack, kBack};
  const Case cases[] = {
      {two_back, "(123"},
      {then_digits, "(12345678-"},
      {fourteen_back, "("},
      {back_over_paren, "("},
  };
  for (const auto& c : cases) EXPECT_EQ(phone_after(c.keys), c.shown);
}

// The buffer is compared once at the end, which covers the ignored keys and the ending keys
// together.
TEST(PhoneRules, KeysEndingTheEditAndIgnoredKeys) {
  std::string buffer = "(5";
  EXPECT_EQ(phone_key(buffer, ch(')')), EditStep::Ignore);
  EXPECT_EQ(phone_key(buffer, ch('\t')), EditStep::Ignore);
  EXPECT_EQ(phone_key(buffer, scan(console::kScanF10)), EditStep::Ignore);
  EXPECT_EQ(phone_key(buffer, ch('\r')), EditStep::Confirm);
  EXPECT_EQ(phone_key(buffer, ch('\x1B')), EditStep::Quit);
  EXPECT_EQ(phone_key(buffer, scan(console::kScanUp)), EditStep::MoveUp);
  EXPECT_EQ(phone_key(buffer, scan(console::kScanDown)), EditStep::MoveDown);
  EXPECT_EQ(buffer, "(5");
}

}  // namespace
}  // namespace quillbox::compose
