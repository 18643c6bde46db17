#include "station/share_check.h"

#include <sys/vfs.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace quillbox::station {

namespace {

struct LocalLockType {
  std::int64_t type;
  const char* name;
};

constexpr std::array kLocalLockTypes = {
    LocalLockType{0x65735546, "FUSE"},  // every FUSE mount
    LocalLockType{0x5346414F, "AFS"},   // the AFS client outside the kernel
    LocalLockType{0x6B414653, "AFS"},   // the kernel's AFS client
};

constexpr char kEndOfFile = 0x1A;
constexpr std::size_t kMessageDirectoryItem = 1;  // the second item
constexpr char kStartDrive = 'C';
constexpr const char* kConfigurationName = "QX.CFG";

const LocalLockType* local_lock_type(std::int64_t type) {
  for (const auto& t : kLocalLockTypes)
    if (t.type == type) return &t;
  return nullptr;
}

// An item as the configuration reader takes it: blanks before it skipped, quotes taken off; a
// comma, a CR or an LF ends it.
std::optional<std::string> item_at(std::string_view text, std::size_t wanted) {
  text = text.substr(0, text.find(kEndOfFile));
  std::size_t index = 0;
  std::size_t at = 0;
  while (at <= text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    std::size_t end = at;
    std::string item;
    if (at < text.size() && text[at] == '"') {
      end = text.find('"', at + 1);
      if (end == std::string_view::npos) end = text.size();
      item = text.substr(at + 1, end - at - 1);
      end = text.find_first_of(",\r\n", end);
    } else {
      end = text.find_first_of(",\r\n", at);
      item = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    }
    if (index == wanted) return item;
    if (end == std::string_view::npos) return std::nullopt;
    at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    ++index;
  }
  return std::nullopt;
}

// C:\QX.CFG on the host, found as DOS finds it, whatever the case of the host name.
std::optional<std::string> read_configuration(const std::filesystem::path& drive_c) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(drive_c, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name != kConfigurationName || !it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  return std::nullopt;
}

}  // namespace

bool keeps_locks_local(std::int64_t file_system_type) { return local_lock_type(file_system_type) != nullptr; }

std::optional<char> message_drive(std::string_view configuration) {
  const auto item = item_at(configuration, kMessageDirectoryItem);
  if (!item) return std::nullopt;
  if (item->size() >= 2 && (*item)[1] == ':' && std::isalpha(static_cast<unsigned char>((*item)[0])))
    return static_cast<char>(std::toupper(static_cast<unsigned char>((*item)[0])));
  return kStartDrive;
}

std::string share_warning(std::int64_t file_system_type, const std::string& directory) {
  const LocalLockType* type = local_lock_type(file_system_type);
  if (type == nullptr) return "";
  return std::string("warning: the message directory ") + directory + " is on a " + type->name +
         " mount, which keeps byte-range locks to this client: stations appending from other clients can "
         "mix their records into each other's; starting anyway";
}

std::string message_directory_warning(const platform::MachineSettings& settings) {
  const auto c = settings.drives.find('C');
  if (c == settings.drives.end()) return "";
  const auto configuration = read_configuration(c->second);
  const auto drive = configuration ? message_drive(*configuration) : std::nullopt;
  const auto directory = drive ? settings.drives.find(*drive) : settings.drives.end();
  if (directory == settings.drives.end()) return "";
  struct statfs fs {};
  if (::statfs(directory->second.c_str(), &fs) != 0) return "";
  return share_warning(static_cast<std::int64_t>(fs.f_type), directory->second.string());
}

}  // namespace quillbox::station
