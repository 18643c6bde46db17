/*
 * Prepares a station's directories and starting files. User names are first brought into DOS form,
 * default_layout derives the directories from the name, and create_station makes whatever is
 * missing and writes QX.CFG, QX.DOC and AUTOEXEC.BAT. Existing files are left alone, so it can be
 * run again on a station in use. Names are UTF-8 on the host side and code page 437 bytes on the
 * DOS side, and the conversions between them happen here.
 */
#include "station/host/station_setup.h"

#include <unistd.h>

#include <cctype>
#include <fstream>
#include <system_error>

#include "delivery/message_files.h"
#include "platform/host/cp437.h"
#include "platform/dos/drives/names.h"
#include "station/host/station_options.h"

namespace quillbox::station {

namespace {
// The Ctrl-Z that marks the end of a DOS text file; it follows the last CR LF.
constexpr char kEndOfFile = 0x1A;

// A letter or digit of code page 437: ASCII's, Ç to Ü (80h-9Ah) and á to Ñ (A0h-A5h).
bool is_letter_or_digit(std::uint8_t c) {
  // isalnum is asked only about ASCII, so the locale cannot change the answer for higher bytes.
  // The gap from 9Bh to 9Fh holds currency signs.
  return (c < 0x80 && std::isalnum(c)) || (c >= 0x80 && c <= 0x9A) || (c >= 0xA0 && c <= 0xA5);
}

// Returns true only for a file it has just written. False means either that one was already there
// or that writing failed, and the caller cannot tell which.
bool write_new_file(const std::filesystem::path& path, const std::string& content) {
  if (std::filesystem::exists(path)) return false;
  std::ofstream out(path, std::ios::binary);
  out << content;
  return static_cast<bool>(out);
}

// What QX.CFG holds, for someone editing it at the DOS prompt or on the host.
constexpr const char* kConfigurationHelp[] = {
    "QX.DOC - how C:\\QX.CFG sets up Quillbox",
    "",
    "QX reads C:\\QX.CFG once when it starts. The file holds eight items, one",
    "per line and in this order. A comma also ends an item, so no item may",
    "hold one; blanks before and after an item are dropped.",
    "",
    " 1  Swap directory: where QX keeps its swap files when there is no",
    "    expanded memory, such as C:\\ (an empty line: the current directory).",
    " 2  Message directory: put in front of every message file name, so it",
    "    ends with a backslash, such as S:\\ or S:\\MSG\\.",
    " 3  Background colour of the pop-up, a number 0 to 7.",
    " 4  Background colour of the message reader, a number 0 to 7.",
    "    Colours: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,",
    "    6 brown, 7 light grey.",
    " 5  Your user name. Your messages are the message directory, this name",
    "    and .MSG, such as S:\\ALICE.MSG; notes to everybody go to EVRYBODY.MSG.",
    " 6  Hot-key modifier: ALT (Alt), CTR (Ctrl) or SHF (both Shift keys",
    "    together). Also taken: alt, Alt, ctr, Ctr, shf, Shf.",
    " 7  Hot-key key: F1 to F12 (also f1 to f12), or one letter A to Z.",
    " 8  Start-up tune: N (or n) turns it off; anything else leaves it on.",
    "",
    "Example: swap files in C:\\, messages on S:\\, a blue pop-up, a black",
    "reader, the user ALICE, the hot key Alt+Q and the tune on:",
    "",
    "    C:\\",
    "    S:\\",
    "    1",
    "    0",
    "    ALICE",
    "    ALT",
    "    Q",
    "    Y",
    "",
    "Any other spelling of the modifier (such as aLT) counts as no modifier:",
    "a letter alone then is the hot key, and a function key alone is refused",
    "(QX ends with its Stay-Res Error). A modifier with a key it does not",
    "know pops QX up on the modifier alone.",
    "",
    "The lines must end as DOS ends them, with CR LF. A file saved by a Linux",
    "editor ends its lines with LF alone, which is no line end to DOS: QX then",
    "says that \\qx.cfg does not contain the proper information. On the Linux",
    "side the station warns of it before it starts, and",
    "    quillbox config --dos-line-ends",
    "converts the file (with --home, --user or --drive to choose the station).",
};

}  // namespace

std::string configuration_help_file() {
  std::string text;
  for (const char* line : kConfigurationHelp) text += std::string(line) + "\r\n";
  return text + kEndOfFile;
}

// Takes UTF-8 and returns code page 437 bytes. The conversion comes first because the name check
// and the upper-casing work on those bytes; the messages quote the name as it was typed.
Result<std::string> dos_user_name(std::string_view name) {
  const auto bytes = platform::utf8_to_cp437(name);
  if (!bytes) return fail("'" + std::string(name) + "' holds a character code page 437 does not have");
  if (!delivery::is_plain_file_name(*bytes))
    return fail("'" + std::string(name) +
                "' is no name DOS can give a file (no dot, blank, path separator, wildcard or control character)");
  return platform::dos::canonical_name(platform::dos::upper(*bytes));
}

// Drops what does not fit instead of refusing it, since a login is not chosen with DOS in mind:
// "j.doe-2" becomes JDOE2. A login that is not valid UTF-8, or has no usable character, becomes
// USER.
std::string message_user_name(const std::string& login) {
  std::string letters;
  for (const char32_t c : platform::utf8_decode(login).value_or(std::u32string{})) {
    const auto byte = platform::unicode_to_cp437(c);
    if (byte && is_letter_or_digit(*byte))
      letters.push_back(static_cast<char>(*byte));
  }
  // The bytes go back to UTF-8 because that is what dos_user_name expects. Its result is taken
  // with value() unchecked, counting on the filter above to have left only letters and digits.
  return letters.empty() ? "USER" : dos_user_name(platform::cp437_to_utf8(letters)).value();
}

// For home /h and user ALICE this gives /h/station-alice and, unless `shared` is set, /h/shared.
// The directory name is converted to UTF-8, while the layout's user stays in code page 437 for
// QX.CFG. Nothing is created here.
StationLayout default_layout(const std::filesystem::path& home, const std::string& user,
                             const std::optional<std::filesystem::path>& shared) {
  std::string dir = platform::cp437_to_utf8(user);
  for (char& c : dir) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return StationLayout{home / ("station-" + dir), shared.value_or(home / "shared"), user};
}

// The items have no labels, so their order is the format; it must stay in step with the eight
// items the help text describes.
std::string default_configuration(const std::string& user) {
  // Swap files in the root of C:, messages on S:, blue pop-up, black reader, Alt+Q, tune on.
  const char* items[] = {"C:\\", "S:\\", "1", "0", user.c_str(), "ALT", "Q", "Y"};
  std::string cfg;
  for (const char* item : items) cfg += std::string(item) + "\r\n";
  return cfg + kEndOfFile;
}

Result<void> check_shared_directory(const std::filesystem::path& dir) {
  std::error_code ec;
  // With an error code a failed lookup does not throw, but ends in one of the refusals below.
  const auto status = std::filesystem::status(dir, ec);
  if (!std::filesystem::exists(status)) return fail("no such directory (is the share mounted?)");
  if (!std::filesystem::is_directory(status)) return fail("not a directory");
  // Creating a file in a directory needs search permission as well as write permission, so both
  // are asked for.
  if (access(dir.c_str(), W_OK | X_OK) != 0) return fail("not writable");
  return {};
}

// Returns only what this call made, in order of creation. The directories come first because the
// three files go into drive_c.
std::vector<std::filesystem::path> create_station(const StationLayout& layout) {
  std::vector<std::filesystem::path> created;
  for (const auto& dir : {layout.drive_c, layout.shared}) {
    // Without this, a share URL would be created as a local directory path beginning with "smb:".
    if (is_share_url(dir.string())) continue;  // the server's to have
    std::error_code ec;
    // False for a directory that already exists and for one that could not be made; neither is
    // listed.
    if (std::filesystem::create_directories(dir, ec)) created.push_back(dir);
  }
  const auto cfg = layout.drive_c / "QX.CFG";
  // A QX.CFG that the user has edited survives, because write_new_file does not touch an existing
  // file.
  if (write_new_file(cfg, default_configuration(layout.user))) created.push_back(cfg);
  const auto help = layout.drive_c / "QX.DOC";
  if (write_new_file(help, configuration_help_file())) created.push_back(help);
  const auto autoexec = layout.drive_c / "AUTOEXEC.BAT";
  // DOS runs AUTOEXEC.BAT when it starts, so this one line brings QX up with the station.
  if (write_new_file(autoexec, std::string("QX\r\n") + kEndOfFile)) created.push_back(autoexec);
  return created;
}

}  // namespace quillbox::station
