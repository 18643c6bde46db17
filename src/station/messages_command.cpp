#include "station/messages_command.h"

#include <poll.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <thread>

#include "station/command_words.h"
#include "station/file_watch.h"
#include "station/message_records.h"
#include "station/seen_broadcasts.h"
#include "station/station_command.h"
#include "station/station_configuration.h"

namespace quillbox::station {

namespace {

constexpr int kMessagesBad = 2;
constexpr int kNoFile = 1;
constexpr int kNothingWaits = 1;  // --count: as "mail -e" says no mail

std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct MessagesWords {
  bool everybody = false;
  bool follow = false;
  bool count = false;
  SetupWords setup;
  std::string error;
};

MessagesWords split_messages_words(const std::vector<std::string>& words) {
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
  out.setup = split_setup_words(rest);
  out.error = out.setup.error;
  if (const std::string unknown = first_unknown_word(out.setup.rest, {"--drive"}); out.error.empty() && !unknown.empty())
    out.error = "messages takes no " + unknown;
  if (out.error.empty() && out.setup.sound) out.error = "messages takes no --sound";
  if (out.error.empty() && out.count && (out.follow || out.everybody))
    out.error = "--count goes with neither --follow nor --everybody";
  return out;
}

std::size_t records_of(const std::optional<WatchedFile>& file) {
  return file ? count_records(read_watched(*file).bytes) : 0;
}

// The status says whether anything waits.
int count_waiting(const MessageLocation& where, const std::string& user, const std::filesystem::path& drive_c,
                  std::ostream& out) {
  const WaitingNotes waiting = waiting_notes(where, user, drive_c);
  out << waiting_text(user, waiting) << "\n";
  return waiting.own + waiting.broadcasts > 0 ? 0 : kNothingWaits;
}

// Waits for the file to change and prints each record once, starting over when the file was
// cut (an erase): what it held before is then no longer its beginning.
int follow(const WatchedFile& file, std::string seen, std::size_t printed, std::ostream& out,
           const std::function<void(std::size_t)>& looked) {
  std::signal(SIGPIPE, SIG_IGN);
  FileWatch watch({file}, polling_forced());
  bool anything_out = printed > 0;
  while (out) {
    pollfd p{watch.fd(), POLLIN, 0};
    const auto wait = watch.until_next_poll(FileWatch::Clock::now());
    if (watch.fd() >= 0) {
      ::poll(&p, 1, static_cast<int>(wait.count()) + 1);
    } else {
      std::this_thread::sleep_for(wait);
    }
    if (watch.changed(FileWatch::Clock::now()).empty()) continue;
    const std::string now = read_watched(file).bytes;
    const std::string_view before = before_end_mark(seen);
    if (before_end_mark(now).substr(0, before.size()) != before) printed = 0;
    const std::size_t before_count = printed;
    printed = print_records(now, printed, anything_out, out);
    anything_out = anything_out || printed > before_count;
    out.flush();
    looked(printed);
    seen = now;
  }
  return 0;
}

}  // namespace

std::optional<std::filesystem::path> MessageLocation::file(const std::string& name) const {
  return host_message_file(drives, message_directory, name);
}

std::optional<WatchedFile> MessageLocation::watched(const std::string& name) const {
  return watched_message_file(drives, message_directory, name);
}

std::optional<MessageLocation> read_message_location(const std::map<char, std::filesystem::path>& drives,
                                                     std::string& error) {
  const auto cfg_file = host_configuration_file(drives);
  const auto bytes = cfg_file ? read_file(*cfg_file) : std::nullopt;
  if (!bytes) {
    error = "no C:\\QX.CFG" + (drives.contains('C') ? " in " + drives.at('C').string() : std::string());
    return std::nullopt;
  }
  const auto cfg = parse_station_configuration(*bytes);
  if (!cfg) {
    error = cfg_file->string() + " does not name a message directory and a user";
    return std::nullopt;
  }
  return MessageLocation{drives, cfg->message_directory, cfg->user};
}

WaitingNotes waiting_notes(const MessageLocation& where, const std::string& user, const std::filesystem::path& drive_c) {
  return WaitingNotes{records_of(where.watched(user)),
                      new_broadcasts(records_of(where.watched(std::string(kBroadcastName))), seen_broadcasts(drive_c))};
}

std::string waiting_text(const std::string& user, const WaitingNotes& waiting) {
  return user + ": " + std::to_string(waiting.own) + (waiting.own == 1 ? " message" : " messages") + " waiting, " +
         std::to_string(waiting.broadcasts) + (waiting.broadcasts == 1 ? " new broadcast" : " new broadcasts");
}

std::size_t print_records(const std::string& file_bytes, std::size_t already, bool separate_first, std::ostream& out) {
  const auto records = complete_records(file_bytes);
  for (std::size_t i = already; i < records.size(); ++i) {
    if (i > already || separate_first) out << "\n";
    out << record_as_utf8(records[i]);
  }
  return std::max(already, records.size());
}

std::string messages_command_help() {
  return "       quillbox messages [--user NAME] [--everybody] [--shared DIR] [--home DIR] [--drive L=DIR] [--follow]\n"
         "                     prints a message file's records (the station's own user by default)\n"
         "       quillbox messages --count [--user NAME] [--shared DIR] [--home DIR] [--drive L=DIR]\n"
         "                     how many notes wait and how many broadcasts came since they were last\n"
         "                     printed or read at the station; exit status 0 when any, 1 when none\n";
}

int run_messages_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& errors) {
  const MessagesWords w = split_messages_words(words);
  if (!w.error.empty()) {
    errors << refusal_line("messages", w.error);
    return kMessagesBad;
  }
  std::string error;
  const auto drives = station_drives(w.setup, error);
  if (!error.empty()) {
    errors << "quillbox: " << error << "\n";
    return kMessagesBad;
  }
  std::optional<MessageLocation> where;
  if (w.setup.shared) {
    where = MessageLocation{{{'S', *w.setup.shared}}, "S:\\", w.setup.user.value_or(login_name())};
  } else {
    where = read_message_location(drives, error);
  }
  if (!where) {
    errors << "quillbox: " << error << " (--shared DIR names the message directory)\n";
    return kMessagesBad;
  }
  const std::string user = w.setup.user.value_or(where->user);
  // Only a station's own C: (one with a QX.CFG) keeps what was seen, never some current directory.
  const auto cfg = host_configuration_file(drives);
  std::error_code ec;
  const std::filesystem::path drive_c =
      cfg && std::filesystem::is_regular_file(*cfg, ec) ? drives.at('C') : std::filesystem::path();
  if (w.count) return count_waiting(*where, user, drive_c, out);
  const std::string name = w.everybody ? std::string(kBroadcastName) : user;
  const auto file = where->watched(name);
  if (!file) {
    errors << "quillbox: " << where->message_directory << name << ".MSG is not on the station's drives\n";
    return kMessagesBad;
  }
  const WatchedBytes read = read_watched(*file);
  if (read.found != Found::File && !w.follow) {
    errors << "quillbox: no messages: " << file->host.string()
           << (read.found == Found::Missing ? " does not exist" : " is not a regular file inside the drive") << "\n";
    return kNoFile;
  }
  const std::size_t printed = print_records(read.bytes, 0, false, out);
  out.flush();
  // The broadcasts printed are the ones this user has seen.
  const auto looked = [&](std::size_t records) {
    if (w.everybody && !drive_c.empty()) record_seen_broadcasts(drive_c, records);
  };
  looked(printed);
  if (!w.follow) return 0;
  return follow(*file, read.bytes, printed, out, looked);
}

}  // namespace quillbox::station
