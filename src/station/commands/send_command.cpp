#include "station/commands/send_command.h"

#include <fstream>
#include <map>
#include <ostream>
#include <sstream>

#include "compose/form_layout.h"
#include "delivery/message_files.h"
#include "delivery/sending.h"
#include "platform/host/cp437.h"
#include "startup/configuration.h"
#include "station/host/command_words.h"
#include "station/watch/message_records.h"
#include "station/commands/messages_command.h"
#include "station/headless/script_runner.h"
#include "station/host/share_check.h"
#include "station/host/station_configuration.h"
#include "station/host/station_lock.h"
#include "station/host/station_options.h"
#include "station/host/station_setup.h"

namespace quillbox::station {

namespace {

constexpr std::size_t kMostPhoneDigits = 10;
constexpr std::uint64_t kFormTicks = 200;      // for QX to start and the form to come up
constexpr std::uint64_t kSendingTicks = 100;   // for the note to go out after F10
constexpr const char* kPrivateHotKey = "alt+q";
constexpr std::string_view kFormUp = "F10 to SEND MESSAGE";

const std::array<const char*, 6> kBoxOptions = {"--telephoned",     "--returned-call", "--please-call",
                                                "--will-call-again", "--came-by",       "--wants-to-see-you"};

struct SendWords {
  NoteValues values;
  bool has_to = false;
  SetupWords setup;
};

Result<SendWords> split_send_words(const std::vector<std::string>& words) {
  SendWords out;
  const std::map<std::string, std::string*> texts = {{"--to", &out.values.to},
                                                     {"--from", &out.values.from},
                                                     {"--of", &out.values.of},
                                                     {"--phone", &out.values.phone}};
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (const auto t = texts.find(w); t != texts.end()) {
      if (i + 1 == words.size()) return fail(w + " wants a value");
      *t->second = words[++i];
      if (w == "--to") out.has_to = true;
      continue;
    }
    if (w == "--urgent") {
      out.values.urgent = true;
      continue;
    }
    bool box = false;
    for (std::size_t b = 0; b < kBoxOptions.size(); ++b) {
      if (w == kBoxOptions[b]) box = out.values.boxes[b] = true;
    }
    if (!box) rest.push_back(w);
  }
  Result<SetupWords> setup = split_setup_words(rest);
  if (!setup.ok()) return fail(setup.error());
  out.setup = std::move(setup).value();
  // Every word is checked before any station is looked for.
  const Result<StationOptions> checked = parse_station_options(out.setup.rest, std::nullopt);
  if (!checked.ok()) return fail(checked.error());
  if (!checked->arguments.empty()) return fail("send takes no " + checked->arguments.front());
  if (out.setup.sound) return fail("send takes no --sound");
  if (!out.has_to) return fail("send wants --to NAME");
  return out;
}

std::string unicode_name(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

// Whether `text` can be typed into a field of `width`; refused saying why not.
Result<void> check_text(const std::string& option, const std::string& text, std::size_t width) {
  const auto decoded = platform::utf8_decode(text);
  if (!decoded) return fail(option + " is not valid UTF-8");
  for (const char32_t c : *decoded) {
    const auto byte = platform::unicode_to_cp437(c);
    if (!byte) return fail(option + " holds " + unicode_name(c) + ", which code page 437 does not have");
    if (*byte < 0x20 || *byte == 0x7F)
      return fail(option + " holds " + unicode_name(c) + ", a control character the form would take as a key");
  }
  if (decoded->size() > width)
    return fail(option + " holds more than the field's " + std::to_string(width) + " characters");
  return {};
}

std::string phone_digits(const std::string& phone) {
  std::string digits;
  for (char c : phone) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

// The host directory behind a DOS message directory (such as "S:\"), through `drives`.
std::optional<std::filesystem::path> host_directory(const MessageLocation& where) {
  const auto probe = where.file("X");
  if (!probe) return std::nullopt;
  return probe->parent_path();
}

struct SendingPc {
  std::map<char, std::filesystem::path> drives;
  MessageLocation where;
  std::string hot_key;
  std::optional<PrivateDirectory> private_c;
};

// The drives of the station the words name; none for a message directory on a server, which has
// no default station on this host to read.
Result<std::map<char, std::filesystem::path>> sending_station_drives(const SendWords& w) {
  const bool shared_on_server = w.setup.shared && is_share_url(w.setup.shared->string()) && !has_drive_option(w.setup.rest);
  if (shared_on_server) return std::map<char, std::filesystem::path>{};
  return station_drives(w.setup);
}

// The station's own C: (--drive C=), its QX.CFG naming where the note goes and the hot key.
Result<SendingPc> own_sending_pc(const std::map<char, std::filesystem::path>& station) {
  Result<MessageLocation> where = read_message_location(station);
  if (!where.ok()) return fail(where.error());
  const Result<std::optional<std::string>> chord = configured_hot_key(station);
  if (!chord.ok() || !chord.value()) return fail("C:\\QX.CFG names no hot key the send can press");
  return SendingPc{station, std::move(where).value(), *chord.value(), std::nullopt};
}

// "--program dos" among the words: the private C: needs the station's QX.EXE.
bool runs_dos_program(const std::vector<std::string>& words) {
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == "--program" && words[i + 1] == "dos") return true;
  return false;
}

// The default station's QX.EXE, copied to the private C: (where --program dos looks for it).
Result<void> copy_dos_program(const std::map<char, std::filesystem::path>& station, const std::filesystem::path& private_c) {
  const auto c = station.find('C');
  if (c == station.end())
    return fail(std::string("--program dos: there is no default station whose ") + kDosMessageProgramFile + " the send could take");
  const auto program = dos_message_program_in(c->second);
  if (!program)
    return fail(std::string("--program dos: no ") + kDosMessageProgramFile + " in the station's " + c->second.string() + "; copy it there");
  std::error_code ec;
  std::filesystem::copy_file(*program, private_c / kDosMessageProgramFile, ec);
  if (ec) return fail("--program dos: cannot copy " + program->string() + ": " + ec.message());
  return {};
}

// With --drive C= the station's own C: and its QX.CFG; otherwise a private C: whose QX.CFG names
// the sender (--user, the default station's user, or the login) and S: as the message
// directory, S: being --shared DIR or the default station's message directory.
Result<SendingPc> sending_pc(const SendWords& w) {
  if (w.setup.shared && is_share_url(w.setup.shared->string()))
    if (const Result<platform::ShareDrive> share = parse_share_url(w.setup.shared->string()); !share.ok())
      return fail("--shared " + w.setup.shared->string() + ": " + share.error());
  const Result<std::map<char, std::filesystem::path>> found = sending_station_drives(w);
  if (!found.ok()) return fail(found.error());
  const std::map<char, std::filesystem::path>& station = found.value();
  if (has_drive_option(w.setup.rest) && station.contains('C')) return own_sending_pc(station);
  std::optional<std::filesystem::path> shared = w.setup.shared;
  std::string sender = setup_user(w.setup);
  if (const Result<MessageLocation> station_where = read_message_location(station); station_where.ok()) {
    if (!shared) shared = host_directory(station_where.value());
    if (!w.setup.user) sender = station_where->user;
  }
  if (!shared) return fail("no message directory: give --shared DIR");
  SendingPc pc{{}, {}, "", PrivateDirectory::create()};
  if (!pc.private_c) return fail("cannot make a private drive C:");
  std::ofstream(pc.private_c->path() / std::string(kConfigurationName), std::ios::binary)
      << "C:\\\r\nS:\\\r\n1\r\n0\r\n" << sender << "\r\nALT\r\nQ\r\nN\r\n\x1A";
  if (runs_dos_program(w.setup.rest))
    if (const Result<void> copied = copy_dos_program(station, pc.private_c->path()); !copied.ok()) return fail(copied.error());
  pc.drives = {{'C', pc.private_c->path()}, {'S', *shared}};
  pc.where = MessageLocation{pc.drives, "S:\\", sender};
  pc.hot_key = kPrivateHotKey;
  return pc;
}

// "S=smb://..." of a --drive option.
bool is_share_drive_value(const std::string& value) { return value.size() > 2 && is_share_url(value.substr(2)); }

// The station options for the run: the drives chosen, and what else was given (--clock, ...);
// refused also when a share drive does not answer.
Result<StationOptions> run_options(const SendWords& w, const SendingPc& pc) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < w.setup.rest.size(); ++i) {
    // Host drives come from `pc`; a share drive (S=smb://...) stays as given.
    const bool host_drive = i + 1 < w.setup.rest.size() && !is_share_drive_value(w.setup.rest[i + 1]);
    if (w.setup.rest[i] == "--drive" && host_drive) {
      ++i;
      continue;
    }
    words.push_back(w.setup.rest[i]);
  }
  for (const auto& [letter, dir] : pc.drives) words.insert(words.end(), {"--drive", std::string(1, letter) + "=" + dir.string()});
  Result<StationOptions> parsed = parse_station_options(words, std::nullopt);
  if (!parsed.ok()) return parsed;
  if (!parsed->arguments.empty()) return fail("send takes no " + parsed->arguments.front());
  if (const Result<void> reached = check_share_drives(parsed->settings); !reached.ok()) return fail(reached.error());
  return parsed;
}

// The program's own notice on the last screen, if one is there.
std::optional<std::string> program_notice(const std::string& screen) {
  for (const std::string_view notice : {compose::kBadRecipientNotice, compose::kNotSentNotice}) {
    std::string text(notice);
    text.erase(text.find_last_not_of(' ') + 1);
    if (screen.find(text) != std::string::npos) return text;
  }
  return std::nullopt;
}

}  // namespace

Result<void> check_values(const NoteValues& v) {
  for (const auto& [option, text, width] : {std::tuple{"--to", &v.to, compose::kRecipientWidth},
                                            std::tuple{"--from", &v.from, compose::kFromWidth},
                                            std::tuple{"--of", &v.of, compose::kOfWidth}}) {
    if (Result<void> typed = check_text(option, *text, width); !typed.ok()) return typed;
  }
  if (v.to.empty()) return fail("--to wants a name");
  if (delivery::delivery_name(v.to) != delivery::kBroadcastName) {
    if (const Result<std::string> name = dos_user_name(v.to); !name.ok()) return fail("--to " + name.error());
  }
  if (phone_digits(v.phone).size() > kMostPhoneDigits)
    return fail("--phone holds more than the form's " + std::to_string(kMostPhoneDigits) + " digits");
  return {};
}

std::string note_script(const NoteValues& v, const std::string& hot_key) {
  std::ostringstream s;
  // QX is typed even where AUTOEXEC.BAT started it: a second start only says it is resident.
  s << "type QX\nkey enter\nwait Activate by pressing " << kFormTicks << "\n";
  s << "ticks 10\nkey " << hot_key << "\nwait " << kFormUp << " " << kFormTicks << "\n";
  const auto field = [&s](const std::string& text) {
    if (!text.empty()) s << "type " << text << "\n";
    s << "key enter\n";
  };
  field(v.from);
  field(v.of);
  field(phone_digits(v.phone));
  s << "key " << (v.urgent ? "y" : "n") << "\n";
  for (const bool ticked : v.boxes) s << (ticked ? "key space\n" : "") << "key enter\n";
  field(v.to);
  s << "key f10\nticks " << kSendingTicks << "\nscreen\n";
  return s.str();
}

std::string send_command_help() {
  return "       quillbox send --to NAME [--from ..] [--of ..] [--phone ..] [--urgent] [--telephoned --returned-call\n"
         "                     --please-call --will-call-again --came-by --wants-to-see-you] [--shared DIR]\n"
         "                     sends a note through the program on a headless PC\n";
}

int run_send_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& errors) {
  const Result<SendWords> split = split_send_words(words);
  if (!split.ok()) {
    errors << refusal_line("send", split.error());
    return kSendBad;
  }
  const SendWords& w = split.value();
  if (const Result<void> typed = check_values(w.values); !typed.ok()) {
    errors << "quillbox: " << typed.error() << "; nothing sent\n";
    return kSendBad;
  }
  const Result<SendingPc> found = sending_pc(w);
  const Result<StationOptions> options = found.ok() ? run_options(w, found.value()) : fail(found.error());
  if (!options.ok()) {
    errors << refusal_line("send", options.error());
    return kSendBad;
  }
  const SendingPc& pc = found.value();
  std::shared_ptr<const platform::dos::Volume> share;
  const auto file =
      watched_message(options->settings, pc.where, delivery::delivery_name(*platform::utf8_to_cp437(w.values.to)), share);
  const auto records = [&file] { return file ? count_records(read_watched(*file).bytes) : 0; };
  const std::size_t before = records();
  const bool new_file = file && read_watched(*file).found == Found::Missing;

  std::istringstream script(note_script(w.values, pc.hot_key));
  std::ostringstream shown, script_errors;
  const int code = run_script(script, options.value(), shown, script_errors);
  if (code != kScriptOk) {
    errors << "quillbox: the PC did not get as far as sending: " << script_errors.str();
    return kNotSent;
  }
  if (const auto notice = program_notice(shown.str())) {
    errors << *notice << "\n";
    return kNotSent;
  }
  // At least one more: others may append to the same file meanwhile.
  if (!file || records() < before + 1) {
    errors << "quillbox: the note was not appended\n";
    return kNotSent;
  }
  const std::string to_file = dos_message_path(pc.where.message_directory, delivery::delivery_name(w.values.to));
  out << "sent to " << w.values.to << " (" << (file->host.empty() ? to_file : file->host.string()) << ")\n";
  // Nobody reads a mailbox that a typing error made; the broadcasts' file is everybody's.
  if (new_file && delivery::delivery_name(w.values.to) != delivery::kBroadcastName)
    errors << "quillbox: " << (file->host.empty() ? to_file : file->host.filename().string())
           << " did not exist before: a new message file, read only by a user named " << w.values.to << " (is the name right?)\n";
  return kSent;
}

}  // namespace quillbox::station
