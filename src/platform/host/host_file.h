// Host files the station opens itself, outside the DOS drives: the printer's paper, C:\QX.CFG as
// the host side reads it, the share's credentials, a script. Each must be a regular file: a
// FIFO, a device, a socket or a directory is refused at once, never waited on, so the leave key
// and signals keep working while one is named.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace quillbox::platform {

// The most of a host file read whole: far more than any configuration or script.
constexpr std::size_t kMostHostFileBytes = 16 * 1024 * 1024;

// What a host path may be besides a regular file. A character device (a printer port, /dev/full)
// stays non-blocking, so no write ever waits on it.
enum class AlsoTaken { Nothing, CharacterDevice };

// `file` opened with `flags` (close-on-exec and no controlling terminal added) when it is a
// regular file: the open itself never blocks (O_NONBLOCK, cleared again once fstat has seen a
// regular file). Else -1 and `refusal` says why ("a FIFO, not a regular file", "No such file or
// directory").
int open_host_regular_file(const std::filesystem::path& file, int flags, std::string& refusal, mode_t mode = 0666,
                           AlsoTaken also = AlsoTaken::Nothing);

// The whole of a readable host regular file of at most kMostHostFileBytes; nothing and
// `refusal` otherwise. `seen`, when given, gets the file's status as it was opened.
std::optional<std::string> read_host_regular_file(const std::filesystem::path& file, std::string& refusal,
                                                  struct stat* seen = nullptr);

}  // namespace quillbox::platform
