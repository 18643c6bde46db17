// The user's own message file, which the reader, erase and print work on.
#pragma once

#include <string>

#include "core/file_handles.h"
#include "core/program.h"

namespace quillbox::reader {

using program::Program;

constexpr int kOwnFileHandle = program::kOwnMessageFileHandle;

// The message directory, the own user name and ".msg".
std::string own_message_file(Program& p);

}  // namespace quillbox::reader
