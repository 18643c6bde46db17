#include "delivery/message_files.h"

#include <array>
#include <cctype>

namespace quillbox::delivery {
namespace {

constexpr std::string_view kRefusedCharacters = "\"*+,/:;<=>?[\\]|. ";
constexpr std::array<std::string_view, 12> kDeviceNames = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                                           "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};

bool allowed_in_name(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return false;
  return kRefusedCharacters.find(static_cast<char>(c)) == std::string_view::npos;
}

bool is_device_name(std::string_view name) {
  std::string upper(name);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (auto device : kDeviceNames)
    if (upper == device) return true;
  return false;
}

}  // namespace

std::string delivery_name(std::string_view recipient) {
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
  return !is_device_name(name);
}

}  // namespace quillbox::delivery
