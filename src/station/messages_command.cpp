/*
 * Prints a message file's complete records and, when asked, stays to print those added later.
 * run_messages_command sorts the words, settles where the messages are (from QX.CFG, or straight
 * from a directory given with --shared) and prints through print_records. The count this returns
 * and the bytes just read both go on to follow: the bytes tell an appended file from a cut one,
 * the count skips what is already out.
 */
#include "station/messages_command.h"

#include <poll.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <ostream>
#include <thread>

#include "station/file_watch.h"
#include "station/message_records.h"
#include "station/station_command.h"
#include "station/station_configuration.h"

namespace quillbox::station {

namespace {

// Exit statuses: 2 when the words or the station's setup do not lead to a message file, 1 when
// they do but that file cannot be read.
constexpr int kMessagesBad = 2;
constexpr int kNoFile = 1;

// An empty file gives an empty string; only one that cannot be opened gives nullopt.
std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct MessagesWords {
  bool everybody = false;
  bool follow = false;
  SetupWords setup;
};

// The command's own words are taken out first, so they may stand anywhere among the setup words,
// which keep their order.
MessagesWords split_messages_words(const std::vector<std::string>& words) {
  MessagesWords out;
  std::vector<std::string> rest;
  for (const auto& w : words) {
    if (w == "--everybody") {
      out.everybody = true;
    } else if (w == "--follow" || w == "-f") {
      out.follow = true;
    } else {
      rest.push_back(w);
    }
  }
  out.setup = split_setup_words(rest);
  return out;
}

// Waits for the file to change and prints each record once, starting over when the file was
// cut (an erase): what it held before is then no longer its beginning.
int follow(const WatchedFile& file, std::string seen, std::size_t printed, std::ostream& out) {
  // Without this a reader that goes away ("| head") would kill the process; now the write fails,
  // `out` turns false and the loop ends.
  std::signal(SIGPIPE, SIG_IGN);
  FileWatch watch({file}, polling_forced());
  bool anything_out = printed > 0;
  while (out) {
    pollfd p{watch.fd(), POLLIN, 0};
    const auto wait = watch.until_next_poll(FileWatch::Clock::now());
    if (watch.fd() >= 0) {
      ::poll(&p, 1, wait.count() < 0 ? -1 : static_cast<int>(wait.count()));
    } else {
      std::this_thread::sleep_for(wait);
    }
    // A wake-up or time-out without a change to the file goes back to waiting.
    if (watch.changed(FileWatch::Clock::now()).empty()) continue;
    const std::string now = read_watched(file).bytes;
    const std::string_view before = before_end_mark(seen);
    // The end marks are left out of the comparison because an append puts new bytes where the old
    // mark stood. If "AB" was seen, "ABCD" still begins with it and the count stands; "A" or "XB"
    // does not, so printing restarts at record 0.
    if (before_end_mark(now).substr(0, before.size()) != before) printed = 0;
    const std::size_t before_count = printed;
    printed = print_records(now, printed, anything_out, out);
    // Once a record is out, the next one needs a blank line before it, even after the count went
    // back to 0.
    anything_out = anything_out || printed > before_count;
    out.flush();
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
  // No path and a file that cannot be opened both end as nullopt, and so in the same message.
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

// Prints the records from index `already` on and returns the new count, never less than `already`.
// With 2 printed and 4 in the file, records 2 and 3 come out and 4 is returned. A record still
// being appended is not counted, so a later call prints it once it is whole.
std::size_t print_records(const std::string& file_bytes, std::size_t already, bool separate_first, std::ostream& out) {
  const auto records = complete_records(file_bytes);
  for (std::size_t i = already; i < records.size(); ++i) {
    if (i > already || separate_first) out << "\n";
    out << record_as_utf8(records[i]);
  }
  return std::max(already, records.size());
}

std::string messages_command_help() {
  return "       quillbox messages [--user NAME] [--everybody] [--shared DIR] [--follow]\n"
         "                     prints a message file's records (the station's own user by default)\n";
}

int run_messages_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& errors) {
  const MessagesWords w = split_messages_words(words);
  if (!w.setup.error.empty()) {
    errors << "quillbox: " << w.setup.error << "\n";
    return kMessagesBad;
  }
  std::string error;
  const auto drives = station_drives(w.setup, error);
  if (!error.empty()) {
    errors << "quillbox: " << error << "\n";
    return kMessagesBad;
  }
  std::optional<MessageLocation> where;
  // With --shared the directory stands in as drive S: and QX.CFG is not read, so the user comes
  // from --user or else the login name.
  if (w.setup.shared) {
    where = MessageLocation{{{'S', *w.setup.shared}}, "S:\\", w.setup.user.value_or(login_name())};
  } else {
    where = read_message_location(drives, error);
  }
  if (!where) {
    errors << "quillbox: " << error << " (--shared DIR names the message directory)\n";
    return kMessagesBad;
  }
  // --everybody wins over --user.
  const std::string name = w.everybody ? std::string(kBroadcastName) : w.setup.user.value_or(where->user);
  const auto file = where->watched(name);
  if (!file) {
    errors << "quillbox: " << where->message_directory << name << ".MSG is not on the station's drives\n";
    return kMessagesBad;
  }
  const WatchedBytes read = read_watched(*file);
  // With --follow a file that is not there yet is no error: nothing is printed and the wait
  // begins.
  if (read.found != Found::File && !w.follow) {
    errors << "quillbox: no messages: " << file->host.string()
           << (read.found == Found::Missing ? " does not exist" : " is not a regular file inside the drive") << "\n";
    return kNoFile;
  }
  const std::size_t printed = print_records(read.bytes, 0, false, out);
  out.flush();
  if (!w.follow) return 0;
  return follow(*file, read.bytes, printed, out);
}

}  // namespace quillbox::station
