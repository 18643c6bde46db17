/*
 * Turns command-line words into a StationOptions. parse_station_options walks the words once and
 * hands each option listed in a table, with the word after it, to a setter that checks the value
 * and writes it into the shared MachineSettings; a later value for the same setting replaces an
 * earlier one. What depends on the whole line waits until the loop is over: trace variables from
 * the environment, the default C:, then the share credentials. The first bad value ends the parse
 * with the message its setter built. The check for QX.EXE is a separate call on the finished
 * options.
 */
#include "station/host/station_options.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <cstdlib>
#include <map>
#include <optional>

#include "platform/dos/drives/smb_drive.h"

namespace quillbox::station {

namespace {

constexpr int kMaxEmsPages = 2048;  // 32 MB of 16 KB pages
constexpr const char* kDefaultTraceFile = "quillbox-trace.txt";

using Settings = platform::MachineSettings;
// Applies an option's value, or says why it is not good.
using ValueOption = std::function<Result<void>(Settings&, const std::string&)>;

// Keeps a drive letter in at most one of the two maps: each branch erases it from the other map
// before storing it. The last --drive for a letter therefore wins, whichever kind it is, and a
// refused value changes neither map.
Result<void> set_drive(Settings& s, const std::string& value) {
  const auto equals = value.find('=');
  // The '=' must be at index 1, so exactly one character comes before it: "D=/tmp" passes,
  // "DD=/tmp" gives 2 and an empty value gives npos. The size test refuses "D=" with nothing
  // behind it.
  if (equals != 1 || !std::isalpha(static_cast<unsigned char>(value[0])) || value.size() < 3)
    return fail("--drive wants L=DIR, not '" + value + "'");
  // Upper case makes d= and D= the same map key, and lets the test for C: below catch both.
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
  if (is_share_url(value.substr(2))) {
    // C: holds the station's own files and its lock, so it stays a host directory.
    if (letter == 'C') return fail("--drive: C: must be a host directory, not a share");
    Result<platform::ShareDrive> share = parse_share_url(value.substr(2));
    if (!share.ok()) return fail("--drive: " + share.error());
    s.drives.erase(letter);
    s.share_drives[letter] = std::move(share).value();
    return {};
  }
  const std::filesystem::path dir = value.substr(2);
  std::error_code ec;
  // The error_code overload turns a failed lookup into false instead of an exception, so a path
  // that cannot be examined is reported here as well.
  if (!std::filesystem::is_directory(dir, ec)) return fail("--drive: '" + dir.string() + "' is not a directory");
  s.share_drives.erase(letter);
  // Stored as an absolute path, so the drive keeps its meaning if the working directory changes
  // later.
  s.drives[letter] = std::filesystem::absolute(dir);
  return {};
}

// The credentials file for every share drive: --smb-credentials, else the environment.
Result<void> apply_share_credentials(Settings& s, const std::optional<std::filesystem::path>& option) {
  // Without share drives the credentials file is not opened, so a station on host directories
  // needs none.
  if (s.share_drives.empty()) return {};
  std::optional<std::filesystem::path> file = option;
  if (!file) {
    // The option has precedence, and a variable set to the empty string counts as not set.
    if (const char* env = std::getenv(kShareCredentialsVariable); env != nullptr && *env != '\0') file = env;
  }
  if (!file) return {};
  platform::dos::ShareCredentials read;
  if (const std::string error = platform::dos::read_share_credentials(*file, read); !error.empty()) return fail(error);
  for (auto& [letter, share] : s.share_drives) {
    share.credentials = std::filesystem::absolute(*file);
    if (share.user.empty()) share.user = read.user;
  }
  return {};
}

Result<void> set_adapter(Settings& s, const std::string& value) {
  static const std::map<std::string, platform::Adapter> adapters = {
      {"vga", platform::Adapter::Vga}, {"cga", platform::Adapter::Cga}, {"mda", platform::Adapter::Mda}};
  // The match is exact, so "VGA" in capitals is refused.
  const auto it = adapters.find(value);
  if (it == adapters.end()) return fail("--adapter wants vga, cga or mda, not '" + value + "'");
  s.adapter = it->second;
  return {};
}

Result<void> set_ems(Settings& s, const std::string& value) {
  int pages = -1;
  // from_chars stops at the first character that is no digit, so the test of `end` is what refuses
  // "64k". The error code covers an empty value and numbers too big for int, and the range test
  // lets 2048 pass but not 2049.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), pages);
  if (error != std::errc{} || end != value.data() + value.size() || pages < 0 || pages > kMaxEmsPages)
    return fail("--ems wants a number of pages from 0 to " + std::to_string(kMaxEmsPages) + ", not '" + value + "'");
  s.ems_pages = pages;
  return {};
}

Result<void> set_dos(Settings& s, const std::string& value) {
  const auto version = platform::parse_dos_version(value);
  if (!version) return fail("--dos wants a version X.YY, not '" + value + "'");
  s.dos_major = version->first;
  s.dos_minor = version->second;
  return {};
}

// A file takes the raw bytes; "|COMMAND" or the spooler's "lp" gets each printout as UTF-8.
Result<void> set_printer(Settings& s, const std::string& value) {
  if (value.empty()) return fail("--printer wants a file name, |COMMAND or lp");
  // Both are cleared first so that at most one is set afterwards, and a second --printer fully
  // replaces the first.
  s.printer_output.clear();
  s.printer_command.clear();
  if (value == "lp") {
    s.printer_command = "lp";
  } else if (value.starts_with("|")) {
    s.printer_command = value.substr(1);
    // Refuses "|" alone and "|" followed by blanks, since neither leaves a command to run.
    if (s.printer_command.find_first_not_of(' ') == std::string::npos) return fail("--printer |COMMAND wants a command");
  } else {
    s.printer_output = value;
  }
  return {};
}

Result<void> set_clock(Settings& s, const std::string& value) {
  const auto start = platform::parse_clock_start(value);
  if (!start) return fail("--clock wants \"YYYY-MM-DD HH:MM:SS\", not '" + value + "'");
  s.clock = start;
  return {};
}

Result<void> set_trace(Settings& s, const std::string& value) {
  const auto classes = platform::parse_trace_classes(value);
  if (!classes) return fail("--trace wants classes from bios,dos,kernel,ems,keys (or all), not '" + value + "'");
  s.trace.classes = *classes;
  return {};
}

Result<void> set_trace_file(Settings& s, const std::string& value) {
  if (value.empty()) return fail("--trace-file wants a file name");
  s.trace.file = value;
  return {};
}

// QUILLBOX_TRACE and QUILLBOX_TRACE_FILE stand for --trace and --trace-file not given.
Result<void> trace_from_environment(Settings& s, bool classes_given, bool file_given) {
  const char* classes = std::getenv("QUILLBOX_TRACE");
  // When --trace was given the variable is not even parsed, so a bad value in it cannot stop a run
  // that names its own classes.
  if (!classes_given && classes != nullptr && *classes != '\0') {
    const Result<void> set = set_trace(s, classes);
    // set_trace's message begins with "--trace"; those seven characters are cut and the variable's
    // name takes their place, giving "QUILLBOX_TRACE wants classes ...". A change to how that
    // message begins must be made here too.
    if (!set.ok()) return fail("QUILLBOX_TRACE" + set.error().substr(std::string("--trace").size()));
  }
  const char* file = std::getenv("QUILLBOX_TRACE_FILE");
  if (!file_given && file != nullptr && *file != '\0') s.trace.file = file;
  // Comes last because the classes and the file may each be from the command line or the
  // environment. With no classes chosen, no default file is filled in.
  if (s.trace.classes != 0 && s.trace.file.empty()) s.trace.file = kDefaultTraceFile;
  return {};
}

// The options that take exactly one value and need only the settings. A new one of that kind needs
// a setter and an entry here, with no change to the parsing loop.
const std::map<std::string, ValueOption>& value_options() {
  static const std::map<std::string, ValueOption> options = {
      {"--drive", set_drive}, {"--adapter", set_adapter}, {"--ems", set_ems},
      {"--dos", set_dos},     {"--printer", set_printer}, {"--clock", set_clock},
      {"--trace", set_trace}, {"--trace-file", set_trace_file}};
  return options;
}

}  // namespace

bool is_share_url(std::string_view text) { return text.starts_with(kShareScheme); }

Result<platform::ShareDrive> parse_share_url(std::string_view url) {
  platform::ShareDrive out;
  std::string_view rest = url.substr(kShareScheme.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return fail("'" + std::string(url) + "' names no share (smb://SERVER/SHARE/PATH)");
  std::string_view authority = rest.substr(0, slash);
  rest.remove_prefix(slash + 1);
  // The last '@' ends the user, so a user name may hold one itself: "a@b@nas" is user "a@b" on
  // server nas.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view user = authority.substr(0, at);
    // The message does not repeat the URL, as that would print the password.
    if (user.find(':') != std::string_view::npos)
      return fail("a password never goes in the URL: put it in a credentials file (--smb-credentials FILE)");
    out.user = std::string(user);
    authority.remove_prefix(at + 1);
  }
  // Runs after the user is cut off, so a colon found here can only start a port. The port must be
  // a whole number from 1 to 65535; "nas:" fails because there are no digits to read. Without a
  // colon, out.port stays as ShareDrive initialised it.
  if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535)
      return fail("'" + std::string(port) + "' is not a port");
    out.port = static_cast<std::uint16_t>(value);
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return fail("'" + std::string(url) + "' names no server");
  out.server = std::string(authority);
  std::vector<std::string> parts;
  while (!rest.empty()) {
    // For the last part find returns npos, which min turns into the remaining length. The second
    // min keeps remove_prefix within the text: for "pub" cut is 3 and 3 characters go, not 4.
    const auto cut = std::min(rest.find('/'), rest.size());
    const std::string_view part = rest.substr(0, cut);
    rest.remove_prefix(std::min(cut + 1, rest.size()));
    // Doubled and trailing slashes leave empty parts, which are dropped.
    if (part.empty()) continue;
    // Refusing ".." keeps the path below the share it names, and a backslash would be a second
    // separator that this split does not see.
    if (part == "." || part == ".." || part.find('\\') != std::string_view::npos)
      return fail("'" + std::string(url) + "' may not hold '.', '..' or '\\' in its path");
    parts.emplace_back(part);
  }
  if (parts.empty()) return fail("'" + std::string(url) + "' names no share (smb://SERVER/SHARE/PATH)");
  out.share = parts.front();
  // The slash goes in only from the second directory on, so the path neither starts nor ends with
  // one and is empty when the URL names just the share.
  for (std::size_t i = 1; i < parts.size(); ++i) out.path += (i > 1 ? "/" : "") + parts[i];
  return out;
}

// An option takes the next word as its value whatever it looks like: in "--printer --trace",
// "--trace" is the file name. The parse has no side effects outside its result, so a failure
// leaves nothing to undo.
Result<StationOptions> parse_station_options(const std::vector<std::string>& words,
                                    const std::optional<std::filesystem::path>& default_c) {
  StationOptions out;
  std::optional<std::filesystem::path> credentials;
  bool trace_given = false, trace_file_given = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--no-mouse") {
      out.settings.mouse = false;
      continue;
    }
    if (word == "--program") {
      if (i + 1 == words.size()) return fail(word + " wants host or dos");
      const std::string& value = words[++i];
      if (value != "host" && value != "dos") return fail("--program wants host or dos, not '" + value + "'");
      out.program = value == "dos" ? MessageProgram::Dos : MessageProgram::Host;
      continue;
    }
    if (word == "--smb-credentials") {
      if (i + 1 == words.size()) return fail(word + " wants a file");
      credentials = words[++i];
      continue;
    }
    const auto option = value_options().find(word);
    if (option != value_options().end()) {
      if (i + 1 == words.size()) return fail(word + " wants a value");
      // These flags record that the option was given at all, which decides later whether the
      // environment may speak.
      trace_given = trace_given || word == "--trace";
      trace_file_given = trace_file_given || word == "--trace-file";
      if (Result<void> set = option->second(out.settings, words[++i]); !set.ok()) return fail(set.error());
      continue;
    }
    // Reached only by words no option has claimed. A single dash does not count as an option, so
    // "-x" becomes an argument.
    if (word.starts_with("--")) return fail("unknown option " + word);
    out.arguments.push_back(word);
  }
  if (Result<void> traced = trace_from_environment(out.settings, trace_given, trace_file_given); !traced.ok())
    return fail(traced.error());
  // Done after the loop so that a --drive C= anywhere on the line wins. Looking in `drives` alone
  // is enough because set_drive refuses a share for C:.
  if (default_c && !out.settings.drives.contains('C')) out.settings.drives['C'] = std::filesystem::absolute(*default_c);
  // Has to follow the loop, since --smb-credentials may stand before or after the --drive options
  // it serves.
  if (Result<void> applied = apply_share_credentials(out.settings, credentials); !applied.ok())
    return fail("--smb-credentials: " + applied.error());
  return out;
}

std::optional<std::filesystem::path> dos_message_program_in(const std::filesystem::path& dir) {
  std::error_code ec;
  // With an error code, a directory that cannot be opened yields an empty range and so nullopt.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Only the copy of the name is upper-cased; the path returned keeps the host's spelling, such
    // as "Qx.exe", which a case-sensitive file system needs.
    if (name == kDosMessageProgramFile && entry.is_regular_file(ec)) return entry.path();
  }
  return std::nullopt;
}

Result<void> check_message_program(const StationOptions& options) {
  if (options.program != MessageProgram::Dos) return {};
  const auto c = options.settings.drives.find('C');
  if (c == options.settings.drives.end())
    return fail(std::string("--program dos runs C:\\") + kDosMessageProgramFile + ": map drive C: (--drive C=DIR) to a directory that holds it");
  // Only the top directory of C: is searched, not the ones below it.
  if (dos_message_program_in(c->second)) return {};
  return fail(std::string("--program dos: no ") + kDosMessageProgramFile + " in " + c->second.string() +
              " (drive C:); copy it there (the build makes build/" + kDosMessageProgramFile + ")");
}

// The defaults in this text are plain literals. The trace file name repeats kDefaultTraceFile and
// the credentials variable repeats kShareCredentialsVariable, so they must be changed together.
std::string station_options_help() {
  return "  --drive L=DIR      map drive L: to a host directory (repeatable; a script without C= gets a private, empty C:)\n"
         "  --drive L=smb://[USER@]SERVER[:PORT]/SHARE[/PATH]   map drive L: to a directory of an SMB share\n"
         "  --smb-credentials FILE   username=/password=/domain= lines for share drives (private to its owner;\n"
         "                     default $QUILLBOX_SMB_CREDENTIALS; none: a guest login)\n"
         "  --adapter vga|cga|mda   display adapter (mda is monochrome mode 7; default vga)\n"
         "  --ems PAGES        expanded-memory pages of 16 KB (default 64; 0: no driver)\n"
         "  --no-mouse         no mouse driver\n"
         "  --dos X.YY         DOS version reported (default 3.30)\n"
         "  --printer FILE|'|COMMAND'|lp   the printer's paper: a file (raw bytes), or each printout as UTF-8\n"
         "                     to a command or to lp (default for a station: PRINTOUT.TXT on its C:, UTF-8)\n"
         "  --clock \"YYYY-MM-DD HH:MM:SS\"   fixed start of the virtual clock\n"
         "  --trace CLASSES    trace bios,dos,kernel,ems,keys (or all) with the virtual tick (or QUILLBOX_TRACE)\n"
         "  --trace-file FILE  where the trace goes (or QUILLBOX_TRACE_FILE; default quillbox-trace.txt)\n"
         "  --program host|dos the message program: the station's own (default) or C:\\QX.EXE on the x86 core\n";
}

}  // namespace quillbox::station
