// How many records of the broadcast file this user has looked at, kept on the station's C: in a
// file whose name DOS cannot show or open, so that the station and "quillbox messages" agree on
// what is new across restarts. It holds the count in decimal; a missing or unreadable one counts
// every broadcast as new.
#pragma once

#include <cstddef>
#include <filesystem>

namespace quillbox::station {

inline constexpr const char* kSeenBroadcastsName = ".quillbox-seen";

std::size_t seen_broadcasts(const std::filesystem::path& drive_c);
// Written beside and renamed over, so a reader finds the old count or the new one; a C: that is
// not there (a station never started) records nothing.
void record_seen_broadcasts(const std::filesystem::path& drive_c, std::size_t records);
// Of `records` broadcasts, how many came after the `seen` ones (none when the file was cut).
inline std::size_t new_broadcasts(std::size_t records, std::size_t seen) { return records > seen ? records - seen : 0; }

}  // namespace quillbox::station
