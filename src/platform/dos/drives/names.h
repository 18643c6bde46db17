// DOS file-name rules: paths split into a drive and 8.3 parts, upper-cased; FCB-style
// 11-character patterns for directory searches.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox::platform::dos {

struct DosPath {
  std::optional<char> drive;          // 'A'-'Z' when the path names one
  bool absolute = false;              // starts at the root
  std::vector<std::string> parts;     // as written, upper-cased; may hold "." and ".."
};

// Splits a path (code page 437 bytes) at '\' and '/'; nullopt for an empty part or a bad drive.
std::optional<DosPath> parse_path(std::string_view text);

// A name part as DOS allows it: a name, optionally '.' and an extension, no blanks, no
// control characters and none of " * + , / : ; < = > ? [ \ ] |. "FOO." counts as "FOO". As in
// DOS, a longer name or extension is not an error: only its first 8 or 3 characters count.
bool valid_name(std::string_view part);
// The same with '?' and '*' allowed, for a search pattern.
bool valid_pattern(std::string_view part);
// Upper-cases as DOS does for names, by code page 437 (cp437_upper).
std::string upper(std::string_view text);
// The name DOS uses for a part: "FOO." -> "FOO", "CHRISTINE.MSGX" -> "CHRISTIN.MSG".
std::string canonical_name(std::string_view part);

// The 11-byte form of a name or pattern: 8 name bytes and 3 extension bytes, blank padded, a
// '*' filling the rest of its field with '?'.
std::string fcb_form(std::string_view name);
bool fcb_matches(std::string_view pattern11, std::string_view name11);

// The DOS name (code page 437, upper case) that a host directory entry (UTF-8) shows under, or
// nullopt when the host name cannot be a DOS name.
std::optional<std::string> dos_name_of_host(const std::string& host_name);

}  // namespace quillbox::platform::dos
