/*
 * Turns a recipient into the name of a message file by plain string work, without asking DOS
 * anything.
 */
#include "delivery/message_files.h"


namespace quillbox::delivery {
namespace {

constexpr std::string_view kRefusedCharacters = "\"*+,/:;<=>?[\\]|. ";

bool allowed_in_name(unsigned char c) {
  // Bytes from 0x80 up pass, which is why `c` is unsigned: as negative values they would fall
  // below 0x20.
  if (c < 0x20 || c == 0x7F) return false;
  return kRefusedCharacters.find(static_cast<char>(c)) == std::string_view::npos;
}

}  // namespace

std::string delivery_name(std::string_view recipient) {
  // An exact comparison, so a trailing blank is enough to prevent a match.
  if (recipient == "everybody" || recipient == "Everybody" || recipient == "EVERYBODY")
    return std::string(kBroadcastName);
  return std::string(recipient);
}

std::string message_file_name(std::string_view message_directory, std::string_view user_name) {
  std::string name(message_directory);
  name += user_name;
  name += kMessageFileExtension;
  return name;
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!allowed_in_name(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace quillbox::delivery
