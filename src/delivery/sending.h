// Sending: the record goes to the staging file on drive C:, and from there is appended to the
// recipient's message file on the shared drive.
#pragma once

#include <string_view>

#include "core/file_handles.h"
#include "core/program.h"

namespace quillbox::delivery {

using program::Program;

constexpr int kStagingHandle = program::kStagingFileHandle;

// Writes the record of the form values into the staging file, then makes sure the recipient's
// file exists and appends the staging file to it. Gives 0, or the result code of what failed; a
// staging file that could not be written leaves the recipient's file alone, and a file this send
// created goes again when the append failed and nobody else has appended to it.
std::int16_t deliver_the_message(Program& p, std::string_view message_file);

// Why a send failed, as far as its result code tells.
enum class SendFailure { Unknown, DriveFull, NotReady, NoRightToWrite, FileInUse };
SendFailure send_failure(std::int16_t result);

// Delivers the form's message to the file of the recipient it names in the message directory.
std::int16_t deliver_to_recipient(Program& p);

}  // namespace quillbox::delivery
