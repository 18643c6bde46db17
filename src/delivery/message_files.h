// Names of message files, and which recipients may name one.
#pragma once

#include <string>
#include <string_view>

namespace quillbox::delivery {

constexpr std::string_view kBroadcastName = "evrybody";
constexpr std::string_view kMessageFileExtension = ".msg";
// The staging file on the local drive: a name of two 0FFh bytes in the root of C:.
constexpr std::string_view kStagingFileName = "C:\\\xFF\xFF";

// The user name a message to `recipient` is filed under: "everybody", "Everybody" and
// "EVERYBODY" become the broadcast name, anything else stays as typed.
std::string delivery_name(std::string_view recipient);

// The message directory (with its own trailing backslash), the user name and ".msg".
std::string message_file_name(std::string_view message_directory, std::string_view user_name);

// Whether `name` is a plain DOS file name with nothing that could steer the path: not empty, no
// path separator, drive colon, dot, wildcard, blank, control character or other character DOS
// refuses in a name. Whether it names a device is DOS's to say (dos_devices.h).
bool is_plain_file_name(std::string_view name);

}  // namespace quillbox::delivery
