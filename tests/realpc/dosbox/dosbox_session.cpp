#include "realpc/dosbox/dosbox_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quillbox::realpc_test {

namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 100ms;
constexpr char kTimeFile[] = "TIME.TXT";

bool on_path(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && access((fs::path(dir) / tool).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Starts a program with exactly the environment `env`; its output goes to `log`.
int spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& log) {
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

void write_text(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// The emulated PC is DOSBox's default one, as a user's DOSBox runs it: its processor speed too,
// unless the test asks for another. Only the window and the sound are the test's own (a plain
// window on the private display, no sound device).
std::string dosbox_conf(const fs::path& c, const fs::path& s, const DosBoxMachine& machine) {
  return "[sdl]\nfullscreen=false\noutput=surface\n" +
         (machine.cycles.empty() ? std::string() : "[cpu]\ncycles=" + machine.cycles + "\n") +
         "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[midi]\nmpu401=none\n"
         "[dos]\nems=" + std::string(machine.expanded_memory ? "true" : "false") + "\n"
         "[autoexec]\nmount c " + c.string() + "\nmount s " + s.string() + "\nc:\ncall autoexec.bat\n";
}

}  // namespace

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    end();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  if (waitpid(pid_, nullptr, WNOHANG) == 0) return true;
  pid_ = -1;  // reaped: its number may be reused, so it is never signalled again
  return false;
}

void ChildProcess::end() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::optional<std::string> missing_dosbox_tools() {
  for (const char* tool : {"dosbox", "Xvfb", "xdotool"}) {
    if (!on_path(tool)) return std::string(tool) + " is not installed";
  }
  return std::nullopt;
}

DosBoxSession::DosBoxSession(const std::vector<fs::path>& files, const std::vector<std::string>& autoexec,
                             const fs::path& drive_s, DosBoxMachine machine)
    : root_(root_dir_.path) {
  drive_c_ = root_ / "c";
  drive_s_ = drive_s.empty() ? root_ / "s" : drive_s;
  fs::create_directories(drive_c_);
  fs::create_directories(drive_s_);
  for (const fs::path& file : files) fs::copy_file(file, drive_c_ / file.filename());
  std::string batch;
  for (const auto& line : autoexec) batch += line + "\r\n";
  write_text(drive_c_ / "AUTOEXEC.BAT", "ECHO started > STARTED.TXT\r\n" + batch + "ECHO ready > READY.TXT\r\n");
  write_text(root_ / "dosbox.conf", dosbox_conf(drive_c_, drive_s_, machine));
  x_ = std::make_unique<test::PrivateXDisplay>("800x600x24", root_ / "xvfb.log", root_);
  display_ = x_->name();
  start_dosbox();
  find_window();
}

// Only what DOSBox needs, little of the test's own: HOME in the session directory (DOSBox writes
// its default configuration there), and no XAUTHORITY, so it connects to the private server as
// any local client may rather than with a cookie meant for another display.
std::vector<std::string> DosBoxSession::dosbox_environment() const {
  const char* path = std::getenv("PATH");
  std::vector<std::string> env = {"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"), "HOME=" + root_.string(),
                                  "DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy"};
  // DOS's clock starts at the host's local time: the test's own time zone, so the two agree.
  if (const char* zone = std::getenv("TZ")) env.push_back("TZ=" + std::string(zone));
  return env;
}

// A DOSBox that ends at once is started again, a few times; when none starts, its output and the
// X server's say why.
void DosBoxSession::start_dosbox() {
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    dosbox_ = ChildProcess(spawn({"dosbox", "-conf", (root_ / "dosbox.conf").string()}, dosbox_environment(), root_ / "dosbox.log"));
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (dosbox_.running() && std::chrono::steady_clock::now() < end) {
      if (fs::exists(drive_c_ / "STARTED.TXT")) return;
      std::this_thread::sleep_for(kPollInterval);
    }
    if (fs::exists(drive_c_ / "STARTED.TXT")) return;
    if (dosbox_.running()) break;  // running but stuck: no point in another start
  }
  std::ifstream log(root_ / "dosbox.log");
  throw std::runtime_error("DOSBox did not start AUTOEXEC.BAT on " + display_ + "; its output:\n" +
                           std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()) +
                           "\nXvfb (" + (x_->running() ? "running" : "ended") + "), its output:\n" + x_->log_text());
}

void DosBoxSession::find_window() {
  // Bounded: --sync alone waits for ever should DOSBox never map its window.
  const std::string command = "DISPLAY=" + display_ + " timeout 60 xdotool search --sync --class dosbox";
  FILE* p = popen(command.c_str(), "r");
  char buffer[64] = {};
  while (p != nullptr && std::fgets(buffer, sizeof buffer, p) != nullptr) window_ = buffer;
  if (p != nullptr) pclose(p);
  window_ = window_.substr(0, window_.find('\n'));
  if (window_.empty()) throw std::runtime_error("no DOSBox window");
  const std::string focus = "DISPLAY=" + display_ + " xdotool windowfocus " + window_;
  if (std::system(focus.c_str()) != 0) throw std::runtime_error("cannot focus the DOSBox window");
}

bool DosBoxSession::wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

bool DosBoxSession::wait_for_file(const std::string& name, std::chrono::seconds limit) const {
  return wait_until([&] { return fs::exists(drive_c_ / name); }, limit);
}

void DosBoxSession::key(const std::string& name) {
  const std::string command = "DISPLAY=" + display_ + " xdotool key --delay " + std::to_string(key_delay_.count()) + " " + name;
  if (std::system(command.c_str()) != 0) throw std::runtime_error("xdotool key " + name + " failed");
}

void DosBoxSession::type(const std::string& text) {
  std::string quoted;
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  const std::string command = "DISPLAY=" + display_ + " xdotool type --delay " + std::to_string(key_delay_.count()) + " '" + quoted + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("xdotool type failed");
}

bool DosBoxSession::run_at_prompt(const std::string& command) {
  const std::string marker = "DONE" + std::to_string(++markers_) + ".TXT";
  type(command);
  key("Return");
  type("ECHO x > " + marker);
  key("Return");
  return wait_for_file(marker);
}

std::optional<std::string> DosBoxSession::snap_at_prompt() {
  fs::remove(drive_c_ / kTimeFile);
  type("SNAP T");
  key("Return");
  // Complete once the line end is there: SNAP writes the file in one call.
  if (!wait_until([&] { return read_file(kTimeFile).find('\n') != std::string::npos; })) return std::nullopt;
  const std::string text = read_file(kTimeFile);
  return text.substr(0, text.find('\r'));
}

std::vector<TextScreen> DosBoxSession::take_snapshots() {
  std::vector<TextScreen> screens;
  if (!run_at_prompt("SNAP W")) return screens;
  for (int n = 1;; ++n) {
    const fs::path file = drive_c_ / ("SNAP" + std::to_string(n) + ".SCR");
    if (!fs::exists(file)) break;
    auto screen = text_screen_from_bytes(read_file(file.filename().string()));
    if (!screen) break;
    screens.push_back(std::move(*screen));
    fs::remove(file);
  }
  return screens;
}

namespace {

std::uint32_t big_endian32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return v;
}

// A shell command's output.
std::string output_of(const std::string& command) {
  std::string text;
  FILE* p = popen(command.c_str(), "r");
  char buffer[256];
  while (p != nullptr && std::fgets(buffer, sizeof buffer, p) != nullptr) text += buffer;
  if (p != nullptr) pclose(p);
  return text;
}

}  // namespace

std::optional<std::uint32_t> DosBoxSession::background_at(int row, int column) {
  constexpr int kRows = 25, kColumns = 80;
  if (!window_geometry_) {
    // xdotool's --shell form: X=, Y=, WIDTH=, HEIGHT= lines.
    const std::string text = output_of("DISPLAY=" + display_ + " xdotool getwindowgeometry --shell " + window_);
    Geometry g;
    const auto value = [&](const std::string& key) {
      const auto at = text.find(key + "=");
      return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size() + 1);
    };
    g.x = value("X"), g.y = value("Y"), g.width = value("WIDTH"), g.height = value("HEIGHT");
    if (g.x < 0 || g.y < 0 || g.width < kColumns || g.height < kRows) return std::nullopt;
    window_geometry_ = g;
  }
  // Xvfb's screen as XWD: a big-endian header (its size, ..., bits per pixel at 44, bytes per line
  // at 48, colour-map entries at 76), the colour map (12 bytes an entry), then the pixels.
  const std::string xwd = [&] {
    std::ifstream in(root_ / "Xvfb_screen0", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  if (xwd.size() < 100 || big_endian32(xwd, 44) != 32) return std::nullopt;
  const Geometry& g = *window_geometry_;
  const std::size_t x = static_cast<std::size_t>(g.x + column * g.width / kColumns);
  const std::size_t y = static_cast<std::size_t>(g.y + row * g.height / kRows);
  const std::size_t at = big_endian32(xwd, 0) + 12 * big_endian32(xwd, 76) + y * big_endian32(xwd, 48) + 4 * x;
  if (at + 4 > xwd.size()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(xwd[at + i])); };
  return byte(2) << 16 | byte(1) << 8 | byte(0);  // stored blue, green, red, pad
}

std::string DosBoxSession::read_file(const std::string& name) const {
  std::ifstream in(drive_c_ / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace quillbox::realpc_test
