/*
 * Prints a station's message records, keeps printing new ones as the file changes, or counts what
 * waits. The words are split first, then the drives and the message directory are found, and
 * counting branches off before a message file is opened. Printing and following share one
 * PrintedRecords, whose hashes of earlier records decide what is new on each pass. When broadcasts
 * are printed, the number of records is stored on the station's C: drive.
 */
#include "station/commands/messages_command.h"

#include <poll.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <thread>

#include "station/host/command_words.h"
#include "station/watch/file_watch.h"
#include "station/watch/message_records.h"
#include "station/watch/seen_broadcasts.h"
#include "station/host/station_configuration.h"

namespace quillbox::station {

namespace {

constexpr int kMessagesBad = 2;
// Shares its value with kNothingWaits, but one run cannot mean both: --count returns before the
// file is read.
constexpr int kNoFile = 1;
constexpr int kNothingWaits = 1;  // --count: as "mail -e" says no mail

struct MessagesWords {
  bool everybody = false;
  bool follow = false;
  bool count = false;
  SetupWords setup;
};

// Takes out this command's own switches and leaves the rest to the shared splitter. The clash
// between --count and the other two is checked after that, so a bad station word is reported
// first.
Result<MessagesWords> split_messages_words(const std::vector<std::string>& words) {
  MessagesWords out;
  std::vector<std::string> rest;
  for (const auto& w : words) {
    if (w == "--everybody") {
      out.everybody = true;
    } else if (w == "--follow" || w == "-f") {
      out.follow = true;
    } else if (w == "--count") {
      out.count = true;
    } else {
      rest.push_back(w);
    }
  }
  Result<SetupWords> setup = split_finding_words(rest, "messages");
  if (!setup.ok()) return fail(setup.error());
  if (out.count && (out.follow || out.everybody)) return fail("--count goes with neither --follow nor --everybody");
  out.setup = std::move(setup).value();
  return out;
}

// The message directory --shared names, else the one the station's C:\QX.CFG names.
Result<MessageLocation> message_location(const SetupWords& setup, const std::map<char, std::filesystem::path>& drives) {
  // The given directory is presented as a drive S: of its own, so later look-ups work on it as on
  // a configured one, and the configuration file is not read.
  if (setup.shared) return MessageLocation{{{'S', *setup.shared}}, "S:\\", setup_user(setup)};
  return read_message_location(drives);
}

// The status says whether anything waits.
int count_waiting(const MessageLocation& where, const std::string& user, const std::filesystem::path& drive_c,
                  std::ostream& out) {
  const WaitingNotes waiting = waiting_notes(where, user, drive_c);
  out << waiting_text(user, waiting) << "\n";
  return waiting.own + waiting.broadcasts > 0 ? 0 : kNothingWaits;
}

// Waits for the file to change and prints the records each change adds; `looked` hears how many
// records the file holds after each.
int follow(const WatchedFile& file, PrintedRecords& printed, std::ostream& out,
           const std::function<void(std::size_t)>& looked) {
  // With the signal ignored, writing to a closed pipe fails instead of killing the process; the
  // stream then turns bad and ends the loop below. The setting holds for the whole process.
  std::signal(SIGPIPE, SIG_IGN);
  FileWatch watch({file}, polling_forced());
  while (out) {
    pollfd p{watch.fd(), POLLIN, 0};
    const auto wait = watch.until_next_poll(FileWatch::Clock::now());
    // With a descriptor, a negative wait means sleeping until an event comes, and poll takes that
    // as -1. Without one, the thread sleeps until the next look at the file is due.
    if (watch.fd() >= 0) {
      ::poll(&p, 1, wait.count() < 0 ? -1 : static_cast<int>(wait.count()));
    } else {
      std::this_thread::sleep_for(wait);
    }
    // Waking up proves nothing by itself; only a reported change leads to another read.
    if (watch.changed(FileWatch::Clock::now()).empty()) continue;
    printed.print_new(file, out);
    out.flush();
    looked(printed.records());
  }
  return 0;
}

// The newline after each line keeps the line boundaries in the hash: the lines ab and c join
// differently from a and bc.
std::size_t record_hash(const Record& record) {
  std::string joined;
  for (const auto& line : record) joined += line + "\n";
  return std::hash<std::string>{}(joined);
}

}  // namespace


Found PrintedRecords::print_new(const WatchedFile& file, std::ostream& out) {
  RecordScanner scanner;
  std::vector<std::size_t> now;
  bool diverged = false;
  const Found found = read_watched_in_pieces(file, [&](std::string_view piece) {
    scanner.feed(piece, [&](const Record& record) {
      const std::size_t hash = record_hash(record);
      const std::size_t at = now.size();
      now.push_back(hash);
      // With A, B printed before, a file of A, B, C skips two records and prints C, which lies
      // past the end of the old list. Once one record differs, all after it are printed, even
      // those seen earlier.
      if (!diverged && at < printed_.size() && printed_[at] == hash) return;
      diverged = true;
      // The flag outlives the call, so the blank line also separates records printed by different
      // calls.
      if (anything_out_) out << "\n";
      out << record_as_utf8(record);
      anything_out_ = true;
    });
  });
  // If A, B, C were printed and the file now holds only A, B, the old list of three stays; when C
  // comes back it is not printed twice.
  if (diverged || now.size() >= printed_.size()) printed_ = std::move(now);
  return found;
}

std::string messages_command_help() {
  return "       quillbox messages [--user NAME] [--everybody] [--shared DIR] [--home DIR] [--drive L=DIR] [--follow]\n"
         "                     prints a message file's records (the station's own user by default)\n"
         "       quillbox messages --count [--user NAME] [--shared DIR] [--home DIR] [--drive L=DIR]\n"
         "                     how many notes wait and how many broadcasts came since they were last\n"
         "                     printed or read at the station; exit status 0 when any, 1 when none\n";
}

int run_messages_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& errors) {
  const Result<MessagesWords> split = split_messages_words(words);
  if (!split.ok()) {
    errors << refusal_line("messages", split.error());
    return kMessagesBad;
  }
  const MessagesWords& w = split.value();
  const Result<std::map<char, std::filesystem::path>> station = station_drives(w.setup);
  if (!station.ok()) {
    errors << "quillbox: " << station.error() << "\n";
    return kMessagesBad;
  }
  const std::map<char, std::filesystem::path>& drives = station.value();
  const Result<MessageLocation> where = message_location(w.setup, drives);
  if (!where.ok()) {
    errors << "quillbox: " << where.error() << " (--shared DIR names the message directory)\n";
    return kMessagesBad;
  }
  const std::string user = w.setup.user ? setup_user(w.setup) : where->user;
  // Only a station's own C: (one with a QX.CFG) keeps what was seen, never some current directory.
  const auto cfg = host_configuration_file(drives);
  std::error_code ec;
  const std::filesystem::path drive_c =
      cfg && std::filesystem::is_regular_file(*cfg, ec) ? drives.at('C') : std::filesystem::path();
  if (w.count) return count_waiting(where.value(), user, drive_c, out);
  const std::string name = w.everybody ? std::string(kBroadcastName) : user;
  const auto file = where->watched(name);
  if (!file) {
    errors << "quillbox: " << why_off_the_drives(where->drives, where->message_directory, name) << "\n";
    return kMessagesBad;
  }
  PrintedRecords printed;
  const Found found = printed.print_new(*file, out);
  // With --follow a missing file is no error, since it may still appear; the watch starts with
  // nothing printed.
  if (found != Found::File && !w.follow) {
    errors << "quillbox: no messages: " << file->host.string()
           << (found == Found::Missing ? " does not exist" : " is not a regular file inside the drive") << "\n";
    return kNoFile;
  }
  out.flush();
  // The broadcasts printed are the ones this user has seen.
  const auto looked = [&](std::size_t records) {
    if (w.everybody && !drive_c.empty()) record_seen_broadcasts(drive_c, records);
  };
  // follow reports only after a change, so the first printing has to be recorded here.
  looked(printed.records());
  if (!w.follow) return 0;
  return follow(*file, printed, out, looked);
}

}  // namespace quillbox::station
