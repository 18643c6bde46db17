// The console file handles the message program's routines use, one per file they open, so that a
// trap routine knows which handle to close.
#pragma once

namespace quillbox::program {

constexpr int kConfigurationFileHandle = 1;
constexpr int kOwnMessageFileHandle = 2;
constexpr int kStagingFileHandle = 3;
constexpr int kRecipientFileHandle = 4;

}  // namespace quillbox::program
