/*
 * Works out where a user's default station lives and creates what is missing of it. default_layout
 * derives the paths and the user name from a login, and create_station makes the directories first
 * and then the two start files inside drive C. Files already there are kept, so it can run at each
 * start.
 */
#include "station/station_setup.h"

#include "station/station_options.h"

#include <cctype>
#include <fstream>
#include <system_error>

namespace quillbox::station {

namespace {
constexpr char kEndOfFile = 0x1A;

// Binary mode keeps the carriage returns and the end-of-file byte exactly as given.
bool write_new_file(const std::filesystem::path& path, const std::string& content) {
  if (std::filesystem::exists(path)) return false;
  std::ofstream out(path, std::ios::binary);
  out << content;
  return static_cast<bool>(out);
}
}  // namespace

// Keeps ASCII letters and digits up to eight: "guest.account" becomes GUESTACC. A login with none
// of them becomes USER.
std::string message_user_name(const std::string& login) {
  std::string name;
  for (unsigned char c : login) {
    if (std::isalnum(c) && c < 0x80) name.push_back(static_cast<char>(std::toupper(c)));
    if (name.size() == 8) break;
  }
  return name.empty() ? "USER" : name;
}

StationLayout default_layout(const std::filesystem::path& home, const std::string& login,
                             const std::optional<std::filesystem::path>& shared) {
  const std::string user = message_user_name(login);
  std::string dir = user;
  for (char& c : dir) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return StationLayout{home / ("station-" + dir), shared.value_or(home / "shared"), user};
}

// The order is fixed: parse_station_configuration reads the second item as message directory and
// the fifth as user.
std::string default_configuration(const std::string& user) {
  // Swap files in the root of C:, messages on S:, blue pop-up, black reader, Alt+Q, tune on.
  const char* items[] = {"C:\\", "S:\\", "1", "0", user.c_str(), "ALT", "Q", "Y"};
  std::string cfg;
  for (const char* item : items) cfg += std::string(item) + "\r\n";
  return cfg + kEndOfFile;
}

// Lists only what this call created; directory errors are not reported, the directory is just
// absent from the list.
std::vector<std::filesystem::path> create_station(const StationLayout& layout) {
  std::vector<std::filesystem::path> created;
  for (const auto& dir : {layout.drive_c, layout.shared}) {
    if (is_share_url(dir.string())) continue;  // the server's to have
    std::error_code ec;
    if (std::filesystem::create_directories(dir, ec)) created.push_back(dir);
  }
  const auto cfg = layout.drive_c / "QX.CFG";
  if (write_new_file(cfg, default_configuration(layout.user))) created.push_back(cfg);
  const auto autoexec = layout.drive_c / "AUTOEXEC.BAT";
  if (write_new_file(autoexec, std::string("QX\r\n") + kEndOfFile)) created.push_back(autoexec);
  return created;
}

}  // namespace quillbox::station
