/*
 * Splits, checks and reshapes DOS names held as code page 437 bytes. parse_path only capitalises
 * and cuts a path into parts; whether a part is a legal name is left to valid_name, after which
 * canonical_name shortens it. For wildcard searches fcb_form pads names and patterns to 11
 * characters, which fcb_matches compares place by place. dos_name_of_host runs the other way, from
 * a host name to the one DOS sees.
 */
#include "platform/dos/drives/names.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/host/cp437.h"

namespace quillbox::platform::dos {

namespace {

constexpr std::size_t kNameLength = 8;
constexpr std::size_t kExtensionLength = 3;

bool valid_byte(unsigned char c, bool wildcards) {
  if (c < 0x20 || c == 0x7F || c == ' ') return false;
  if (wildcards && (c == '?' || c == '*')) return true;
  // The dot is in this list, so a second dot fails: "A.B.C" has the extension "B.C". strchr also
  // finds the terminating zero, but control bytes were refused above.
  return std::strchr("\"*+,/:;<=>?[\\]|.", c) == nullptr;
}

bool valid_part(std::string_view part, bool wildcards) {
  const std::size_t dot = part.find('.');
  const std::string_view name = part.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : part.substr(dot + 1);
  // Overlong parts are legal: DOS keeps the first 8 and 3 characters (canonical_name).
  if (name.empty()) return false;
  const auto ok = [wildcards](char c) { return valid_byte(static_cast<unsigned char>(c), wildcards); };
  return std::all_of(name.begin(), name.end(), ok) && std::all_of(ext.begin(), ext.end(), ok);
}

void fill_field(std::string& out, std::string_view field, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    if (i < field.size() && field[i] == '*') {
      out.append(width - i, '?');
      return;
    }
    out += i < field.size() ? field[i] : ' ';
  }
}

}  // namespace

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(cp437_upper(static_cast<std::uint8_t>(c)));
  return out;
}

std::optional<DosPath> parse_path(std::string_view text) {
  DosPath path;
  if (text.size() >= 2 && text[1] == ':') {
    const char d = upper(text.substr(0, 1))[0];
    if (d < 'A' || d > 'Z') return std::nullopt;
    path.drive = d;
    text.remove_prefix(2);
  }
  if (!text.empty() && (text[0] == '\\' || text[0] == '/')) {
    path.absolute = true;
    text.remove_prefix(1);
  }
  while (!text.empty()) {
    const std::size_t cut = text.find_first_of("\\/");
    const std::string_view part = text.substr(0, cut);
    // Doubled separators are refused, while "C:\" and an empty text pass with no parts, meaning
    // the root and the current directory.
    if (part.empty()) return std::nullopt;
    path.parts.push_back(upper(part));
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
    if (text.empty()) return std::nullopt;  // a trailing separator names no file
  }
  return path;
}

bool valid_name(std::string_view part) { return valid_part(part, false); }
bool valid_pattern(std::string_view part) { return valid_part(part, true); }

std::string canonical_name(std::string_view part) {
  // Must come before the split, or "NAME." would keep its dot. "LONGFILENAME.TEXT" becomes
  // "LONGFILE.TEX".
  if (!part.empty() && part.back() == '.') part.remove_suffix(1);
  const std::size_t dot = part.find('.');
  std::string out(part.substr(0, std::min(dot, kNameLength)));
  if (dot != std::string_view::npos) out += "." + std::string(part.substr(dot + 1, kExtensionLength));
  return out;
}

std::string fcb_form(std::string_view name) {
  // Splitting these at the dot would leave an empty name field.
  if (name == "." || name == "..") return std::string(name) + std::string(11 - name.size(), ' ');
  const std::size_t dot = name.find('.');
  std::string out;
  fill_field(out, name.substr(0, dot), kNameLength);
  fill_field(out, dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1), kExtensionLength);
  return out;
}

bool fcb_matches(std::string_view pattern11, std::string_view name11) {
  if (pattern11.size() != 11 || name11.size() != 11) return false;
  for (std::size_t i = 0; i < 11; ++i) {
    if (pattern11[i] != '?' && pattern11[i] != name11[i]) return false;
  }
  return true;
}

std::optional<std::string> dos_name_of_host(const std::string& host_name) {
  const auto bytes = utf8_to_cp437(host_name);
  if (!bytes) return std::nullopt;
  const std::string name = upper(*bytes);
  // valid_name accepts a final dot, but canonical_name strips it from requested names, so such an
  // entry could be listed yet not found.
  if (name.empty() || name.back() == '.' || !valid_name(name)) return std::nullopt;
  return name;
}

}  // namespace quillbox::platform::dos
