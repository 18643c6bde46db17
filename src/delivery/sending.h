// Sending: the record goes to the staging file on drive C:, and from there is appended to the
// recipient's message file on the shared drive.
#pragma once

#include <string_view>

#include "startup/file_handles.h"
#include "startup/program.h"

namespace quillbox::delivery {

using program::Program;

constexpr std::string_view kSendingNotice = "SENDING MESSAGE... ";
constexpr std::string_view kNotSentNotice = "MESSAGE NOT SENT!  ";
constexpr std::string_view kBadRecipientNotice = "BAD RECIPIENT NAME!";
constexpr int kStagingHandle = program::kStagingFileHandle;

// When the recipient is not a plain file name or names a DOS device, says so on the form, waits
// for a key, puts the hint line back and gives true: nothing is sent and the focus goes back to
// Send message to.
bool refuse_unplain_recipient(Program& p);

// Writes the record of the form values into the staging file, then makes sure the recipient's
// file exists and appends the staging file to it. Gives 0, or the result code of what failed; a
// staging file that could not be written leaves the recipient's file alone.
std::int16_t deliver_the_message(Program& p, std::string_view message_file);

}  // namespace quillbox::delivery
